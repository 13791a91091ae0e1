#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/media/capture_session.h"
#include "platform/media/media_result.h"
#include "platform/media/screen.h"

namespace platform::media {

// The capture machinery as the application sees it: the main screen, the microphones and new
// sessions. The application installs the FFmpeg backend with the sources of its desktop session
// (the X11 grab, or the desktop portal on Wayland); tests put in their own.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  virtual Result<Screen> main_screen() = 0;
  // The microphones in the system's order.
  virtual Result<std::vector<AudioDevice>> audio_devices() = 0;
  // The cameras in the system's order (none where there are none).
  virtual Result<std::vector<VideoDevice>> video_devices() = 0;
  virtual std::unique_ptr<CaptureSession> make_session() = 0;
  // Calls `changed` (on a thread of its own) whenever the microphones may have changed, for as
  // long as the returned watch lives; none where they cannot be followed.
  virtual std::unique_ptr<AudioDeviceWatch> watch_audio_devices(std::function<void()> changed) {
    (void)changed;
    return nullptr;
  }

  // The server's default microphone, or none.
  std::optional<AudioDevice> default_audio_device();
  // The microphone with this unique id, or none when it is not (or no longer) there.
  std::optional<AudioDevice> audio_device_with_unique_id(const std::string& unique_id);

  // The backend in use: the one the application (or a test) installed. Until one is, there is
  // no screen and no device, and every session refuses its inputs.
  static std::shared_ptr<CaptureBackend> shared();
  static void set_shared(std::shared_ptr<CaptureBackend> backend);
  // A backend that is not there, for `reason`: no screen, no device, sessions that refuse their
  // inputs with the reason.
  static std::shared_ptr<CaptureBackend> missing(std::string reason);
};

}  // namespace platform::media
