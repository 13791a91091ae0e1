#pragma once

#include <memory>

#include "platform/media/capture_backend.h"
#include "platform/media/capture_source_factory.h"
#include "platform/media/ffmpeg_capture_session.h"
#include "platform/media/x11_pulse_source_factory.h"

namespace platform::media {

// Sessions encoded with FFmpeg from the sources a factory opens: by default the X11 screen and
// PulseAudio microphones.
class FfmpegCaptureBackend final : public CaptureBackend {
 public:
  explicit FfmpegCaptureBackend(X11PulseSourceFactory::Options options = {},
                                FfmpegCaptureSession::Options session_options = {});
  // Tests give their own sources; `pulse_server` is still asked for the microphone list.
  FfmpegCaptureBackend(std::shared_ptr<CaptureSourceFactory> factory, std::string pulse_server,
                       FfmpegCaptureSession::Options session_options = {});

  Result<Screen> main_screen() override;
  Result<std::vector<AudioDevice>> audio_devices() override;
  Result<std::vector<VideoDevice>> video_devices() override;
  std::unique_ptr<CaptureSession> make_session() override;
  std::unique_ptr<AudioDeviceWatch> watch_audio_devices(std::function<void()> changed) override;

 private:
  std::shared_ptr<CaptureSourceFactory> factory_;
  std::string pulse_server_;
  FfmpegCaptureSession::Options session_options_;
};

}  // namespace platform::media
