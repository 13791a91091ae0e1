#pragma once

#include <string>

namespace platform::media {

// A microphone: a PulseAudio source that is not the monitor of an output.
struct AudioDevice {
  std::string unique_id;       // the source's name, stable across restarts and replugging
  std::string localized_name;  // the source's description, for people
  bool is_default = false;     // the server's default source
  bool operator==(const AudioDevice&) const = default;
};

// Follows the microphones while it lives (see CaptureBackend::watch_audio_devices).
class AudioDeviceWatch {
 public:
  virtual ~AudioDeviceWatch() = default;
};

// A camera: a Video4Linux capture device.
struct VideoDevice {
  std::string unique_id;       // the device's path
  std::string localized_name;  // the driver's name for the card, for people
  bool operator==(const VideoDevice&) const = default;
};

}  // namespace platform::media
