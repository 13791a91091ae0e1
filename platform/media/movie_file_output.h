#pragma once

#include <atomic>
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
#include "platform/media/sound_queue.h"

namespace platform::media {

// The recording logic of a capture session: which samples go into which file, at what time, and
// what the delegate hears. It runs on the session's capture thread and is fed samples and commands
// in time order; only recorded_duration(), is_paused() and frame counts may be read elsewhere.
//
// The recording's timeline starts at the first picture after start() and leaves out paused time.
// Pictures take the frame slots of one grid that runs through the whole recording. Each file
// starts with a picture (a key frame) at its own time zero, and a seam between two files is one
// instant for picture and sound: the start of the new file's first frame slot. The sound is split
// there to the sample, so that each file's sound starts exactly with its first picture and the
// files played one after another sound as the recording did. Sound before the first picture of
// the recording, and while paused, is not recorded.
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
  // Lets the encoder go once the session has stopped: a 1080p one holds some 60 MB, which an
  // application at rest between recordings should not.
  void release_encoder();

  // Commands, each with the capture-clock time at which it was asked.
  void start(const std::filesystem::path& file);
  void stop(std::int64_t time_us);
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
  // Times a live export fell behind and took the catch-up preset.
  int live_export_catch_ups() const { return *live_catch_ups_; }

 private:
  enum class State { idle, waiting_for_first_picture, writing };

  // Opens `file`, whose first picture takes frame slot `slot`.
  bool open_file(const std::filesystem::path& file, std::int64_t slot);
  // Drops the samples of `buffer` before `time_us` (capture clock); false when none is left.
  static bool trim_to(AudioBuffer& buffer, std::int64_t time_us);
  // Keeps sound that came while nothing is recorded, for the part of it after the instant
  // recording starts or resumes.
  void hold_sound(AudioBuffer buffer);
  // The held sound from `time_us` (capture clock) on goes into the recording.
  void release_held_sound(std::int64_t time_us);
  void queue_sound(const AVFrame& samples, std::int64_t time_us);
  // Writes the queued sound before `position` (samples from the recording's start) into the file.
  bool commit_sound(std::int64_t position);
  bool write_sound(const AVFrame& samples, SoundPart part);
  // Ends the file being written at the start of frame slot `slot`, sound included.
  bool end_file_at_slot(std::int64_t slot);
  // Finishes the file being written; reports it. False when it failed (the recording then ends).
  bool finish_file(const std::optional<std::string>& error);
  std::int64_t recording_time(std::int64_t capture_time_us) const {
    return capture_time_us - *origin_us_ - paused_total_us_;
  }
  std::int64_t sample_at_time(std::int64_t recording_time_us) const;
  std::int64_t sample_at_slot(std::int64_t slot) const;
  // The slot that starts at or before `sample`.
  std::int64_t slot_at_sample(std::int64_t sample) const;
  // Writes `picture` into the current file at `slot`, and hands it to the live export; false once
  // the recording has ended with an error.
  bool write_picture(const AVFrame& picture, std::int64_t slot);
  bool show_last_picture_until(std::int64_t end_slot);
  void end_with_error(const std::filesystem::path& file, const std::string& error);
  void publish();
  void start_live_export(const std::filesystem::path& file);
  // The live export of the current file goes (finishing, or giving up); its thread is joined once
  // it is done, never waited for here. `why` it gave up, when it did not finish.
  void retire_live_export(bool finished, const std::string& why = {});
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
  std::int64_t last_slot_ = -1;       // frame slot of the last picture written
  FramePtr last_picture_;             // as grabbed
  std::int64_t file_first_slot_ = 0;  // of the current file
  int frames_written_before_ = 0;     // by earlier files
  int frames_left_out_ = 0;
  std::optional<SoundQueue> sound_;      // for a recording with sound
  std::vector<AudioBuffer> held_sound_;  // while waiting for the first picture, or paused

  LiveExportLimits live_limits_;
  std::unique_ptr<LiveExport> live_export_;  // of the current file
  std::vector<std::unique_ptr<LiveExport>> retired_live_exports_;
  int live_exports_started_ = 0;
  int live_exports_given_up_ = 0;
  std::shared_ptr<std::atomic<int>> live_catch_ups_ = std::make_shared<std::atomic<int>>(0);

  mutable std::mutex published_mutex_;
  RecordedDuration published_;
  bool published_paused_ = false;
  int published_frames_written_ = 0;
  int published_frames_left_out_ = 0;
  int published_live_started_ = 0;
  int published_live_given_up_ = 0;
};

}  // namespace platform::media
