#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/lib/recording_inputs.h"
#include "app/lib/screen_recorder_delegate.h"
#include "app/lib/video_chunk_receiver.h"
#include "platform/media/capture_backend.h"
#include "platform/media/capture_session.h"
#include "platform/media/encoder_settings.h"
#include "platform/media/file_output_delegate.h"

namespace quorbly {

class Screencast;

// Captures one recording: the main screen (or the selected area of it) and, unless the user chose
// no sound, a microphone, into chunk files of 20 seconds named by their number (1.mov, 2.mov, ...)
// in the screencast's chunks folder. Each finished file becomes a VideoChunk handed at once to the
// chunk handler; the milestones go to the delegate. Never reused for a second recording.
//
// Shared by the recording controller and the capture thread: made with create(). The chunk
// number, the stop and cancel flags and the file being written are guarded, since the capture
// thread, the main thread and the stop decision's queue all touch them.
class ScreenRecorder final : public platform::media::FileOutputDelegate,
                             public std::enable_shared_from_this<ScreenRecorder> {
 public:
  static constexpr double rotates_every_seconds = 20.0;
  static constexpr double capture_scale_factor = 1.0;
  static constexpr double bit_rate_factor =
      platform::media::encoder_settings::kRecordingBitsPerPixel;
  static constexpr int max_key_frame_interval =
      platform::media::encoder_settings::kRecordingMaxKeyFrameIntervalFrames;

  using StartCallback = std::function<void(bool success, std::optional<std::string> error)>;

  // The delegate outlives the recorder.
  static std::shared_ptr<ScreenRecorder> create(
      std::shared_ptr<Screencast> screencast, std::shared_ptr<VideoChunkReceiver> chunks_handler,
      ScreenRecorderDelegate& delegate, RecordingInputs inputs,
      std::shared_ptr<platform::media::CaptureBackend> backend);

  ~ScreenRecorder() override;
  ScreenRecorder(const ScreenRecorder&) = delete;
  ScreenRecorder& operator=(const ScreenRecorder&) = delete;

  const std::shared_ptr<Screencast>& screencast() const { return screencast_; }
  const std::shared_ptr<VideoChunkReceiver>& video_chunks_handler() const {
    return video_chunks_handler_;
  }

  // Configures the capture and starts chunk 1. Answers through `callback` before returning, or,
  // where the desktop asks the user before its screen may be recorded, later on the main queue
  // (not at all when the recording was stopped or cancelled meanwhile).
  void start_recording(const StartCallback& callback);
  // The file being written becomes the final chunk.
  void stop_recording();
  // Stops and abandons the recording: the file being written is not handed over.
  void cancel_recording();
  void pause_recording();
  void resume_recording();

  // True from the start until the last file is finished; paused counts as recording.
  bool is_recording() const;
  // Seconds recorded into the file being written.
  double recorded_duration_for_this_chunk() const;
  // Seconds recorded in all, paused time left out: the current file's plus 20 for every earlier
  // chunk (also right after a rotation, before the new file has anything); 0 before anything.
  double recorded_duration_in_seconds() const;

  // The file of a chunk number: the chunks folder, the number and ".mov".
  std::filesystem::path file_for_chunk(int number) const;
  // The video settings of a recording frame (in points).
  static platform::media::VideoSettings video_settings_for(const platform::core::Rect& frame);

  // The capture's callbacks (capture thread).
  void did_output_sample(const platform::media::CaptureSample& sample) override;
  void did_start_recording(const std::filesystem::path& file) override;
  void will_finish_recording(const std::filesystem::path& file, const std::string& error) override;
  void did_finish_recording(const std::filesystem::path& file,
                            const std::optional<std::string>& error) override;
  void did_pause_recording(const std::filesystem::path& file) override;
  void did_resume_recording(const std::filesystem::path& file) override;
  // Each chunk is also exported while it is recorded, to the file its compressor would write.
  std::optional<std::filesystem::path> live_export_destination(
      const std::filesystem::path& file) override;

 private:
  struct Token {};

 public:
  ScreenRecorder(Token, std::shared_ptr<Screencast> screencast,
                 std::shared_ptr<VideoChunkReceiver> chunks_handler,
                 ScreenRecorderDelegate& delegate, RecordingInputs inputs,
                 std::shared_ptr<platform::media::CaptureBackend> backend);

 private:
  // Configures `session`; the failure text for the user, or nothing.
  std::optional<std::string> configure(platform::media::CaptureSession& session);
  std::optional<std::string> add_microphone(platform::media::CaptureSession& session);
  // The inputs are ready (or could not be made so): starts chunk 1 and answers the start.
  void inputs_prepared(const platform::media::Status& status, const StartCallback& callback);
  // Reports a write error in `file` to the delegate, once per recording: the recording is cut
  // short where whole chunks were handed over (with what `file` holds, when the chunk handler can
  // take it), else it crashed.
  void report_crash(const std::filesystem::path& file, const std::string& error);
  bool is_kept_cut_file(const std::filesystem::path& file) const;
  // The recording is over: the recorder lives on only while others hold it.
  void release();
  std::shared_ptr<platform::media::CaptureSession> session() const;
  static double recorded_seconds(const platform::media::RecordedDuration& recorded);

  std::shared_ptr<Screencast> screencast_;
  std::shared_ptr<VideoChunkReceiver> video_chunks_handler_;
  ScreenRecorderDelegate& delegate_;
  RecordingInputs inputs_;
  std::shared_ptr<platform::media::CaptureBackend> backend_;

  mutable std::mutex mutex_;
  std::shared_ptr<platform::media::CaptureSession> session_;
  int chunk_number_ = 1;
  std::filesystem::path file_url_;
  bool stop_flag_ = false;
  bool cancel_flag_ = false;
  // The chunk that was being written when stop or cancel was asked: the only one that can be
  // final, and the one whose end ends the recording.
  std::optional<int> last_chunk_number_;
  bool crash_reported_ = false;
  int chunks_handed_over_ = 0;
  // A write error came after whole chunks: they are the recording, which the controller ends.
  bool cut_short_ = false;
  // The file writing failed in, handed over as the final chunk as far as it can be read.
  std::optional<std::filesystem::path> kept_cut_file_;
  // A stopped recording keeps its recorder until its last file is finished: the controller lets
  // go of it as soon as it has asked for the stop, and the completion still has to come. (A
  // recorder dropped without a stop, or cancelled, abandons its recording.)
  std::shared_ptr<ScreenRecorder> keep_alive_;
};

}  // namespace quorbly
