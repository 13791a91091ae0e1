#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/media/media_result.h"

namespace platform::media {

// Lists the microphones of a PulseAudio server (PipeWire's PulseAudio service included).
class PulseAudioDevices {
 public:
  // The sources in the server's order, monitors of outputs left out. `server` empty means the
  // default server ($PULSE_SERVER, else the user's). Fails when the server cannot be reached in
  // `timeout`.
  static Result<std::vector<AudioDevice>> list(
      const std::string& server = "", std::chrono::milliseconds timeout = std::chrono::seconds(5));
};

}  // namespace platform::media
