#include "app/lib/input_preference.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/user_defaults.h"
#include "tests/support/child_process.h"

namespace quorbly {
namespace {

using platform::media::AudioDevice;
using Sources = InputPreference::Sources;

class InputPreferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    defaults = std::make_shared<platform::core::UserDefaults>(
        test_support::make_temp_dir("input-preference") / "defaults.json", "com.example.Test");
    platform::core::UserDefaults::set_standard(defaults);
  }
  void TearDown() override { platform::core::UserDefaults::set_standard(nullptr); }

  InputPreference with(std::vector<AudioDevice> microphones) {
    return InputPreference(
        *defaults, [microphones] { return microphones; },
        [] { return std::vector<InputPreference::VideoDevice>{}; });
  }
  std::shared_ptr<platform::core::UserDefaults> defaults;
};

TEST_F(InputPreferenceTest, ListsEachMicrophoneThenNoAudio) {
  struct Case {
    std::vector<AudioDevice> devices;
    Sources expected;
  };
  const Case cases[] = {
      {{}, {{"No audio", "no_audio"}}},
      {{{"alsa.usb", "USB Mic"}, {"alsa.builtin", "Built-in"}},
       {{"USB Mic", "alsa.usb"}, {"Built-in", "alsa.builtin"}, {"No audio", "no_audio"}}},
      // Two devices with one name keep an entry each, with its own id.
      {{{"a", "Mic"}, {"b", "Other"}, {"c", "Mic"}},
       {{"Mic", "a"}, {"Other", "b"}, {"Mic", "c"}, {"No audio", "no_audio"}}},
      // A device called "No audio" stays apart from recording without sound.
      {{{"weird", "No audio"}}, {{"No audio", "weird"}, {"No audio", "no_audio"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with(c.devices).audio_sources(), c.expected);
}

// A device's id comes from the sound server and need not be UTF-8: choosing it never throws, it
// holds for this run, and the settings file stays readable.
TEST_F(InputPreferenceTest, AMicrophoneIdThatIsNotUtf8IsChosenWithoutThrowing) {
  const std::string odd_id = "alsa_input.usb-\xff\xfe-mic";
  auto preference = with({{odd_id, "Odd Mic"}});
  EXPECT_NO_THROW(preference.set_audio_preference_unique_id(odd_id));
  EXPECT_EQ(preference.audio_preference_unique_id(), odd_id);
  EXPECT_EQ(preference.audio_preference(), "Odd Mic");
  platform::core::UserDefaults reopened(defaults->file(), "com.example.Test");
  EXPECT_TRUE(reopened.read_setting("audio_input_unique_id").has_value());
}

TEST_F(InputPreferenceTest, TheStoredChoiceDecidesSoundAndTheSelectedName) {
  auto preference = with({{"a", "Mic"}, {"c", "Mic"}});
  EXPECT_EQ(preference.audio_preference(), std::nullopt);
  EXPECT_TRUE(preference.uses_audio());

  preference.set_audio_preference("Mic");
  EXPECT_EQ(preference.audio_preference_unique_id(), "a");
  EXPECT_EQ(preference.audio_preference(), "Mic");

  preference.set_audio_preference("No audio");
  EXPECT_EQ(preference.audio_preference(), "No audio");
  EXPECT_FALSE(preference.uses_audio());

  // A name no longer listed removes the setting: back to the default microphone.
  preference.set_audio_preference("Unplugged");
  EXPECT_EQ(defaults->read_setting("audio_input_unique_id"), std::nullopt);
  EXPECT_TRUE(preference.uses_audio());

  // A stored device that is gone is selected nowhere but still asks for sound.
  defaults->store_setting("audio_input_unique_id", std::string("gone"));
  EXPECT_EQ(preference.audio_preference(), std::nullopt);
  EXPECT_TRUE(preference.uses_audio());
}

// Two microphones with one name: the choice is stored and found again by its id.
TEST_F(InputPreferenceTest, MicrophonesWithOneNameStayApart) {
  auto preference = with({{"a", "Mic"}, {"b", "Other"}, {"c", "Mic"}});
  for (const auto& [id, index] :
       std::vector<std::pair<std::string, std::size_t>>{{"c", 2}, {"a", 0}, {"no_audio", 3}}) {
    SCOPED_TRACE(id);
    preference.set_audio_preference_unique_id(id);
    EXPECT_EQ(preference.audio_preference_unique_id(), id);
    EXPECT_EQ(preference.audio_preference_index(), index);
  }
  // An id no longer listed (unplugged since the list was shown) removes the setting.
  preference.set_audio_preference_unique_id("c");
  auto unplugged = with({{"a", "Mic"}});
  unplugged.set_audio_preference_unique_id("c");
  EXPECT_EQ(defaults->read_setting("audio_input_unique_id"), std::nullopt);
  EXPECT_EQ(unplugged.audio_preference_index(), std::nullopt);
}

}  // namespace
}  // namespace quorbly
