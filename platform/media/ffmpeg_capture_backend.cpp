/*
 * Puts the capture-backend interface onto concrete services: screen lookup and new sessions go
 * through one shared source factory, microphones are listed and watched through PulseAudio at the
 * stored server, and cameras are listed through V4L2. Every session made shares that factory and
 * gets a copy of the session options kept here.
 */
#include "platform/media/ffmpeg_capture_backend.h"

#include "platform/media/pulse_audio_device_watch.h"
#include "platform/media/pulse_audio_devices.h"
#include "platform/media/v4l2_devices.h"

namespace platform::media {

// The stored server is the one named in the factory's own options, so listing microphones and the
// default factory are given the same server.
FfmpegCaptureBackend::FfmpegCaptureBackend(X11PulseSourceFactory::Options options,
                                           FfmpegCaptureSession::Options session_options)
    : factory_(std::make_shared<X11PulseSourceFactory>(options)),
      pulse_server_(options.pulse_server),
      session_options_(session_options) {}

FfmpegCaptureBackend::FfmpegCaptureBackend(std::shared_ptr<CaptureSourceFactory> factory,
                                           std::string pulse_server,
                                           FfmpegCaptureSession::Options session_options)
    : factory_(std::move(factory)),
      pulse_server_(std::move(pulse_server)),
      session_options_(session_options) {}

Result<Screen> FfmpegCaptureBackend::main_screen() {
  return factory_->main_screen();
}

Result<std::vector<AudioDevice>> FfmpegCaptureBackend::audio_devices() {
  return PulseAudioDevices::list(pulse_server_);
}

Result<std::vector<VideoDevice>> FfmpegCaptureBackend::video_devices() {
  return V4l2Devices::list();
}

// Each session holds its own reference to the factory, so the factory stays alive as long as any
// session made here does.
std::unique_ptr<CaptureSession> FfmpegCaptureBackend::make_session() {
  return std::make_unique<FfmpegCaptureSession>(factory_, session_options_);
}

std::unique_ptr<AudioDeviceWatch> FfmpegCaptureBackend::watch_audio_devices(
    std::function<void()> changed) {
  return std::make_unique<PulseAudioDeviceWatch>(pulse_server_, std::move(changed));
}

}  // namespace platform::media
