/*
 * Lists the microphones and webcams the user can choose from, and keeps the chosen microphone in
 * user defaults by its unique id. Audio entries come from the injected lister followed by a
 * closing "No audio" entry. Every lookup by name, position or id lists the devices again, so a
 * stored choice resolves only while its device is still listed. Webcams are read from the
 * Video4Linux sysfs folder unless a lister is given, and webcams with the same name merge into one
 * entry. An optional watcher reports microphone changes.
 */
#include "app/lib/input_preference.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/log.h"
#include "platform/core/user_defaults.h"

namespace quorbly {

namespace {

// The defaults key under which the microphone choice is stored.
constexpr const char* kAudioInputUniqueId = "audio_input_unique_id";
// The stored value of the "No audio" entry.
constexpr const char* kNoAudio = "no_audio";

// Entries are keyed by name: a later device with a name already present takes over that entry's
// value and keeps its position.
void put(InputPreference::Sources& sources, const std::string& name, const std::string& value) {
  // Linear search by name. video0 "Cam" followed by video2 "Cam" leaves a single entry "Cam"
  // holding /dev/video2 in the first position.
  auto it = std::find_if(sources.begin(), sources.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it == sources.end()) {
    sources.emplace_back(name, value);
  } else {
    it->second = value;
  }
}

// Video4Linux capture devices, by device node, with the driver's name for the card.
std::vector<InputPreference::VideoDevice> system_webcams() {
  namespace fs = std::filesystem;
  std::vector<InputPreference::VideoDevice> webcams;
  std::error_code error;
  std::vector<fs::path> entries;
  // A missing or unreadable folder sets `error` and the loop does not run, so the list is empty.
  for (auto& entry : fs::directory_iterator("/sys/class/video4linux", error)) {
    entries.push_back(entry.path());
  }
  // Sorting by path gives a stable order. It is lexical, so video10 comes before video2.
  std::sort(entries.begin(), entries.end());
  for (auto& entry : entries) {
    std::ifstream name_file(entry / "name");
    std::string name;
    // Only the first line is read; a missing name file leaves the name empty.
    std::getline(name_file, name);
    // For example, /sys/class/video4linux/video0 with the name "Cam" gives {"/dev/video0", "Cam"}.
    webcams.push_back(
        {"/dev/" + entry.filename().string(), name.empty() ? entry.filename().string() : name});
  }
  return webcams;
}

}  // namespace

InputPreference::InputPreference(platform::core::UserDefaults& defaults,
                                 MicrophoneLister microphones)
    : InputPreference(defaults, std::move(microphones), system_webcams) {}

InputPreference::InputPreference(platform::core::UserDefaults& defaults,
                                 MicrophoneLister microphones, WebcamLister webcams)
    : defaults_(defaults), microphones_(std::move(microphones)), webcams_(std::move(webcams)) {}

std::unique_ptr<platform::media::AudioDeviceWatch> InputPreference::watch_microphones(
    std::function<void()> changed) const {
  // Without a watcher, returns null and changes go unheard.
  return watcher_ ? watcher_(std::move(changed)) : nullptr;
}

InputPreference::Sources InputPreference::audio_sources() const {
  Sources sources;
  // Microphones are told apart by their unique ids: two with one name keep an entry each.
  for (const auto& device : microphones_())
    sources.emplace_back(device.localized_name, device.unique_id);
  sources.emplace_back("No audio", kNoAudio);
  return sources;
}

std::optional<std::string> InputPreference::audio_preference() const {
  auto index = audio_preference_index();
  if (!index) return std::nullopt;
  // The entry's display name. Two microphones with one name give the same answer.
  return audio_sources()[*index].first;
}

std::optional<std::size_t> InputPreference::audio_preference_index() const {
  auto stored = audio_preference_unique_id();
  // No stored text means no choice. A stored id that is no longer listed also falls through to
  // none below.
  if (!stored) return std::nullopt;
  const Sources sources = audio_sources();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].second == *stored) return i;
  }
  return std::nullopt;
}

std::optional<std::string> InputPreference::audio_preference_unique_id() const {
  auto stored = defaults_.read_setting(kAudioInputUniqueId);
  if (!stored) return std::nullopt;
  // A stored value that is not text counts as no choice.
  if (auto* text = std::get_if<std::string>(&*stored)) return *text;
  return std::nullopt;
}

bool InputPreference::uses_audio() const {
  // Nothing stored compares unequal to "no_audio", so audio is used until "No audio" is chosen.
  return audio_preference_unique_id() != kNoAudio;
}

void InputPreference::set_audio_preference(const std::string& name) {
  std::optional<std::string> value;
  for (const auto& [source_name, source_value] : audio_sources()) {
    // With duplicate names, the first listed microphone is taken.
    if (source_name == name) {
      value = source_value;
      break;
    }
  }
  // A name not in the list leaves `value` empty, which removes the setting.
  store_audio_choice(name, value);
}

void InputPreference::set_audio_preference_unique_id(const std::string& unique_id) {
  std::string name;
  std::optional<std::string> value;
  for (const auto& [source_name, source_value] : audio_sources()) {
    // An id not in the list leaves both the name and the value empty; the trace then shows an
    // empty name.
    if (source_value == unique_id) {
      name = source_name;
      value = source_value;
      break;
    }
  }
  store_audio_choice(name, value);
}

void InputPreference::store_audio_choice(const std::string& name,
                                         const std::optional<std::string>& value) {
  platform::core::trace("Setting audio input preference to " + name + " (" + value.value_or("") +
                        ")");
  // A choice that is not in the list removes the setting: the default microphone is used.
  if (value) {
    defaults_.store_setting(kAudioInputUniqueId, *value);
  } else {
    defaults_.store_setting(kAudioInputUniqueId, std::nullopt);
  }
}

InputPreference::Sources InputPreference::webcam_sources() const {
  Sources sources;
  for (const auto& device : webcams_())
    put(sources, device.localized_name, device.unique_id);
  return sources;
}

std::optional<std::string> InputPreference::webcam_device_for_title(const std::string& name) const {
  for (const auto& [source_name, value] : webcam_sources()) {
    // Names are unique here, so at most one entry matches.
    if (source_name == name) return value;
  }
  return std::nullopt;
}

}  // namespace quorbly
