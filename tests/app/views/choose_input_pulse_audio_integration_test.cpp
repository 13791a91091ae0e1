// The input screen's microphones from a private PulseAudio daemon, two of them sharing one
// description.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/input_preference.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/choose_input_view_controller.h"
#include "platform/core/user_defaults.h"
#include "platform/media/pulse_audio_device_watch.h"
#include "platform/media/pulse_audio_devices.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/pulse_audio_server.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using quorbly::test_support::ChildProcess;
using quorbly::test_support::PulseAudioServer;

// Runs the input screen against a PulseAudio server that the fixture starts. Two sine sources,
// twin_a and twin_b, are loaded with the same description, Twin. User defaults go to a temporary
// JSON file, so a choice stored by one screen is read by the next within a test.
class ChooseInputPulseAudioTest : public platform::ui::test_support::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    register_stylesheets();
    // Stops the test before pactl is run, if the server did not come up.
    ASSERT_TRUE(pulse_.is_ready());
    // Each pactl call is waited on until it exits, so both sources exist before any screen lists
    // devices.
    for (const char* name : {"twin_a", "twin_b"}) {
      ChildProcess pactl({quorbly::test_support::find_program("pactl"), "-s", pulse_.server(),
                          "load-module", "module-sine-source", std::string("source_name=") + name,
                          "source_properties=device.description=Twin"});
      ASSERT_TRUE(quorbly::test_support::wait_until([&] { return !pactl.running(); }));
    }
    // Installed as the standard defaults; TearDown clears it so no later test shares the file.
    platform::core::UserDefaults::set_standard(defaults_);
  }
  void TearDown() override {
    platform::core::UserDefaults::set_standard(nullptr);
    UiTest::TearDown();
  }

  // Builds a screen with no panel factory and no camera preview. Calling view() makes the controls
  // exist and show the stored choice before the screen is returned.
  std::unique_ptr<ChooseInputViewController> screen() {
    auto made = std::make_unique<ChooseInputViewController>(
        preference_, [] {}, nullptr,
        [] {
          return platform::ui::Size{1920, 1080};
        },
        nullptr);
    made->view();
    return made;
  }

  platform::core::TestEventLoop loop_;
  PulseAudioServer pulse_;
  std::shared_ptr<platform::core::UserDefaults> defaults_ =
      std::make_shared<platform::core::UserDefaults>(
          quorbly::test_support::make_temp_dir("input-pulse") / "defaults.json",
          "com.example.Test");
  // Lists the server's devices on each call, or an empty list when listing fails; there are never
  // any video devices.
  InputPreference preference_{
      *defaults_,
      [this] {
        auto devices = platform::media::PulseAudioDevices::list(pulse_.server());
        return devices ? *devices : std::vector<platform::media::AudioDevice>{};
      },
      [] { return std::vector<InputPreference::VideoDevice>{}; }};
};

TEST_F(ChooseInputPulseAudioTest, TwoMicrophonesOfOneNameStayApartAcrossARestart) {
  auto first = screen();
  EXPECT_EQ(first->audio_input()->item_titles(),
            (std::vector<std::string>{PulseAudioServer::kMicrophoneName,
                                      PulseAudioServer::kSecondMicrophoneName, "Twin", "Twin",
                                      "No audio"}));
  // Nothing stored: the first item.
  EXPECT_EQ(first->audio_input()->index_of_selected_item(), 0);
  // Index 3 is the second Twin, so only its unique id tells it apart from index 2.
  first->audio_input()->select_item_at(3);
  first->audio_input_selected();
  EXPECT_EQ(preference_.audio_preference_unique_id(), "twin_b");
  first.reset();
  // As after a restart: the second of the two is shown chosen.
  auto again = screen();
  // The new screen matches the stored id, twin_b, not the first item titled Twin.
  EXPECT_EQ(again->audio_input()->index_of_selected_item(), 3);
  again->audio_input()->select_item_at(2);
  again->audio_input_selected();
  EXPECT_EQ(preference_.audio_preference_unique_id(), "twin_a");
  // Index 4 is No audio. It is stored as no_audio and turns audio use off.
  again->audio_input()->select_item_at(4);
  again->audio_input_selected();
  EXPECT_EQ(preference_.audio_preference_unique_id(), "no_audio");
  EXPECT_FALSE(preference_.uses_audio());
  // A freshly built screen reads back the No audio choice.
  EXPECT_EQ(screen()->audio_input()->title_of_selected_item(), "No audio");
}

// The screen is opened before the sound server has started: it lists "No audio" alone, and
// follows the server's microphones as they come up, come and go, without being opened again.
TEST_F(ChooseInputPulseAudioTest, TheListFollowsASoundServerThatStartsLaterAndItsDevices) {
  // Where the server will be: nothing answers there yet.
  const auto folder = quorbly::test_support::make_temp_dir("later-pulse");
  // A unix socket address in an empty folder. Listing there fails, so until the symlink below
  // exists the list holds only No audio.
  const std::string later = "unix:" + (folder / "native").string();
  InputPreference preference{*defaults_,
                             [&later] {
                               auto devices = platform::media::PulseAudioDevices::list(later);
                               return devices ? *devices
                                              : std::vector<platform::media::AudioDevice>{};
                             },
                             [] { return std::vector<InputPreference::VideoDevice>{}; }};
  // The screen asks for a watch while it is shown; each watch is built on the later address with a
  // 100 ms interval.
  preference.set_microphone_watcher([&later](std::function<void()> changed) {
    return std::make_unique<platform::media::PulseAudioDeviceWatch>(later, std::move(changed),
                                                                    std::chrono::milliseconds(100));
  });
  ChooseInputViewController screen(
      preference, [] {}, nullptr,
      [] {
        return platform::ui::Size{1920, 1080};
      },
      nullptr);
  // Shown, as the popover shows it: the list follows the microphones while it is on screen.
  screen.view()->show();
  EXPECT_EQ(screen.audio_input()->item_titles(), std::vector<std::string>{"No audio"});

  // The server comes up there.
  const auto socket = pulse_.server().substr(std::string("unix:").size());
  // Linking the running server's socket into the folder makes that server answer at the later
  // address without restarting anything.
  std::filesystem::create_symlink(socket, folder / "native");
  // Pumps the event loop inside each wait so the watch's notifications reach the screen. It
  // returns false if the titles never match.
  const auto titles_become = [&](const std::vector<std::string>& titles) {
    return quorbly::test_support::wait_until([&] {
      loop_.run_until_idle();
      return screen.audio_input()->item_titles() == titles;
    });
  };
  ASSERT_TRUE(titles_become({PulseAudioServer::kMicrophoneName,
                             PulseAudioServer::kSecondMicrophoneName, "Twin", "Twin", "No audio"}))
      << "the list did not follow the server that came up";
  EXPECT_EQ(screen.audio_input()->index_of_selected_item(), 0);

  // One more microphone, then one fewer.
  const auto pactl = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {quorbly::test_support::find_program("pactl"), "-s", pulse_.server()});
    ChildProcess process(arguments);
    EXPECT_TRUE(quorbly::test_support::wait_until([&] { return !process.running(); }));
  };
  pactl({"load-module", "module-sine-source", "source_name=usb_mic",
         "source_properties=device.description=USB"});
  ASSERT_TRUE(
      titles_become({PulseAudioServer::kMicrophoneName, PulseAudioServer::kSecondMicrophoneName,
                     "Twin", "Twin", "USB", "No audio"}));
  // Index 4 is USB, chosen so that the stored choice is among the sources about to go.
  screen.audio_input()->select_item_at(4);
  screen.audio_input_selected();
  // Every tone source goes (the chosen one among them): the one left is shown chosen.
  pactl({"unload-module", "module-sine-source"});
  // Only the server's own first microphone remains. Because the chosen id is gone, the selection
  // falls back to index 0.
  ASSERT_TRUE(titles_become({PulseAudioServer::kMicrophoneName, "No audio"}));
  EXPECT_EQ(screen.audio_input()->index_of_selected_item(), 0);
}

}  // namespace
}  // namespace quorbly
