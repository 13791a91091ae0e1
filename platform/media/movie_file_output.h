#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/capture_settings.h"
#include "platform/media/captured_media.h"
#include "platform/media/file_output_delegate.h"
#include "platform/media/live_export.h"
#include "platform/media/movie_file_writer.h"

namespace platform::media {

// The recording logic of a capture session: which samples go into which file, at what time, and
// what the delegate hears. It runs on the session's capture thread and is fed samples and commands
// in time order; only recorded_duration(), is_paused() and frame counts may be read elsewhere.
//
// The recording's timeline starts at the first picture after start() and leaves out paused time.
// Each file starts with a picture (a key frame, since every file gets a fresh encoder) at its own
// time zero; sound before the first picture of the recording is not recorded.
//
// A file for which the delegate names a live export destination is also exported while it is
// written (LiveExport): every picture and sound that goes into the file goes there too, unless
// that export falls behind, in which case it alone gives up.
class MovieFileOutput {
 public:
  MovieFileOutput(std::weak_ptr<FileOutputDelegate> delegate, MovieFileOptions options,
                  LiveExportLimits live_limits = {});
  ~MovieFileOutput();
  MovieFileOutput(const MovieFileOutput&) = delete;
  MovieFileOutput& operator=(const MovieFileOutput&) = delete;

  // Makes the picture encoder ahead of the first file and runs a few pictures through it, so
  // that the recording's first pictures do not wait for it. Called once, when the session starts.
  void prepare();

  // Commands, each with the capture-clock time at which it was asked.
  void start(const std::filesystem::path& file);
  void stop();
  void pause(std::int64_t time_us);
  void resume(std::int64_t time_us);
  // A source broke: the current file ends with this error.
  void fail(const std::string& error);
  // From the delegate's sample callback: the sample being delivered (or, for sound, the next
  // picture) is the first of `file`.
  void switch_to(const std::filesystem::path& file);

  void take_video(VideoFrame& frame);
  void take_audio(AudioBuffer& buffer);

  bool is_active() const { return state_ != State::idle; }
  bool is_paused() const;
  RecordedDuration recorded_duration() const;
  int frames_written() const;
  int frames_left_out() const;
  // Live exports of files begun, and those that gave up before their file was finished.
  int live_exports_started() const;
  int live_exports_given_up() const;

 private:
  enum class State { idle, waiting_for_first_picture, writing };

  bool open_file(const std::filesystem::path& file, std::int64_t start_us);
  // Drops the samples of `buffer` before the recording's first picture; false when none is left.
  bool trim_to_origin(AudioBuffer& buffer) const;
  // Finishes the file being written; reports it. False when it failed (the recording then ends).
  bool finish_file(const std::optional<std::string>& error);
  void end_with_error(const std::filesystem::path& file, const std::string& error);
  void publish();
  void start_live_export(const std::filesystem::path& file);
  // The live export of the current file goes (finishing, or giving up); its thread is joined once
  // it is done, never waited for here.
  void retire_live_export(bool finished);
  std::shared_ptr<FileOutputDelegate> delegate() const { return delegate_.lock(); }

  std::weak_ptr<FileOutputDelegate> delegate_;
  MovieFileOptions options_;
  State state_ = State::idle;
  std::filesystem::path file_;
  std::optional<std::filesystem::path> next_file_;
  std::unique_ptr<H264Encoder> encoder_;  // shared by the recording's files
  std::string encoder_error_;
  std::int64_t next_pts_ = 0;
  std::unique_ptr<MovieFileWriter> writer_;
  int file_number_ = 0;
  std::optional<std::int64_t> origin_us_;  // capture-clock time of the recording's first picture
  std::int64_t paused_total_us_ = 0;
  std::optional<std::int64_t> paused_at_us_;
  std::int64_t file_start_us_ = 0;  // recording time of the current file's first picture
  int frames_written_before_ = 0;   // by earlier files
  int frames_left_out_before_ = 0;

  LiveExportLimits live_limits_;
  std::unique_ptr<LiveExport> live_export_;  // of the current file
  std::vector<std::unique_ptr<LiveExport>> retired_live_exports_;
  int live_exports_started_ = 0;
  int live_exports_given_up_ = 0;

  mutable std::mutex published_mutex_;
  RecordedDuration published_;
  bool published_paused_ = false;
  int published_frames_written_ = 0;
  int published_frames_left_out_ = 0;
  int published_live_started_ = 0;
  int published_live_given_up_ = 0;
};

}  // namespace platform::media
