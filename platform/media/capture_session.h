#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/audio_device.h"
#include "platform/media/capture_settings.h"
#include "platform/media/file_output_delegate.h"
#include "platform/media/media_result.h"

namespace platform::media {

// One capture: the main screen and, optionally, a microphone, written by one movie-file output
// into files the caller names. Configure (inputs, then the output), prepare, start running, then
// record.
// Every call is thread-safe and none waits for the capture thread, so they may also be made from
// the delegate's callbacks.
class CaptureSession {
 public:
  virtual ~CaptureSession() = default;

  virtual Status add_screen_input(const ScreenInput& input) = 0;
  virtual Status add_audio_input(const AudioDevice& device) = 0;
  // The delegate is held weakly; a delegate that is gone is simply not called.
  virtual Status add_movie_file_output(std::weak_ptr<FileOutputDelegate> delegate,
                                       const VideoSettings& settings) = 0;
  // The output's settings as it applies them, for the log.
  virtual std::string output_settings_description() const = 0;

  // Gets the inputs ready once configured: where the desktop asks the user before its screen may
  // be read, that happens here. `done` runs before this returns, or later on the main queue; the
  // session runs only after success.
  virtual void prepare_inputs(std::function<void(Status)> done) { done(Status::success()); }

  virtual void start_running() = 0;
  virtual void stop_running() = 0;
  virtual bool is_running() const = 0;

  // Starts writing `file`; while a file is being written, switches to `file` at the next sample
  // (at this very sample when called from did_output_sample).
  virtual void start_recording(const std::filesystem::path& file) = 0;
  // Finishes the current file with the samples captured up to now.
  virtual void stop_recording() = 0;
  virtual void pause_recording() = 0;
  virtual void resume_recording() = 0;
  // True from start_recording until the last file is finished; paused counts as recording.
  virtual bool is_recording() const = 0;
  virtual bool is_paused() const = 0;
  virtual RecordedDuration recorded_duration() const = 0;
};

}  // namespace platform::media
