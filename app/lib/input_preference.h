#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/audio_device.h"

namespace quorbly {

// The capture devices the user can choose from, and the microphone chosen, kept across launches
// by its unique id (or "no_audio").
class InputPreference {
 public:
  // Display name to stored value, in the order shown.
  using Sources = std::vector<std::pair<std::string, std::string>>;
  struct VideoDevice {
    std::string unique_id;
    std::string localized_name;
  };
  using MicrophoneLister = std::function<std::vector<platform::media::AudioDevice>()>;
  using WebcamLister = std::function<std::vector<VideoDevice>()>;

  static InputPreference& instance();
  // Tests list their own devices.
  InputPreference(MicrophoneLister microphones, WebcamLister webcams);

  Sources audio_sources() const;
  std::optional<std::string> audio_preference() const;
  std::optional<std::string> audio_preference_unique_id() const;
  bool uses_audio() const;
  void set_audio_preference(const std::string& name);

  Sources webcam_sources() const;
  std::optional<std::string> webcam_device_for_title(const std::string& name) const;

 private:
  MicrophoneLister microphones_;
  WebcamLister webcams_;
};

}  // namespace quorbly
