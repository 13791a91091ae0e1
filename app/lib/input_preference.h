#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/audio_device.h"

namespace platform::core {
class UserDefaults;
}

namespace quorbly {

// The capture devices the user can choose from, and the microphone chosen, kept across launches
// by its unique id (or "no_audio").
class InputPreference {
 public:
  // Display name and stored value, in the order shown.
  using Sources = std::vector<std::pair<std::string, std::string>>;
  struct VideoDevice {
    std::string unique_id;
    std::string localized_name;
  };
  using MicrophoneLister = std::function<std::vector<platform::media::AudioDevice>()>;
  using WebcamLister = std::function<std::vector<VideoDevice>()>;
  // Follows the microphones: the function given is called (on any thread) whenever they may have
  // changed, while the returned watch lives.
  using MicrophoneWatcher = std::function<std::unique_ptr<platform::media::AudioDeviceWatch>(
      std::function<void()> changed)>;

  // The microphones `microphones` lists and the computer's webcams; the choice is kept in
  // `defaults`, which outlives it.
  InputPreference(platform::core::UserDefaults& defaults, MicrophoneLister microphones);
  // Tests list their own webcams too.
  InputPreference(platform::core::UserDefaults& defaults, MicrophoneLister microphones,
                  WebcamLister webcams);

  // Where the microphones' changes are heard; without one they are not followed.
  void set_microphone_watcher(MicrophoneWatcher watcher) { watcher_ = std::move(watcher); }
  // A watch of the microphones calling `changed` on any thread, or none.
  std::unique_ptr<platform::media::AudioDeviceWatch> watch_microphones(
      std::function<void()> changed) const;

  // The settings the choice is kept in, where the chosen area is kept beside it.
  platform::core::UserDefaults& defaults() const { return defaults_; }

  // One entry per microphone, also when two share a name, then "No audio".
  Sources audio_sources() const;
  std::optional<std::string> audio_preference() const;
  // The position in audio_sources() of the stored choice, or none.
  std::optional<std::size_t> audio_preference_index() const;
  std::optional<std::string> audio_preference_unique_id() const;
  bool uses_audio() const;
  // Stores the value of the first entry with the name.
  void set_audio_preference(const std::string& name);
  // Stores the entry with the value (a microphone's unique id or "no_audio"); a value no longer
  // listed removes the setting.
  void set_audio_preference_unique_id(const std::string& unique_id);

  Sources webcam_sources() const;
  std::optional<std::string> webcam_device_for_title(const std::string& name) const;

 private:
  void store_audio_choice(const std::string& name, const std::optional<std::string>& value);

  platform::core::UserDefaults& defaults_;
  MicrophoneLister microphones_;
  WebcamLister webcams_;
  MicrophoneWatcher watcher_;
};

}  // namespace quorbly
