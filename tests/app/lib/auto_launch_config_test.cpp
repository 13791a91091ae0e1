/*
 * Tests AutoLaunchConfig with its choices kept in a UserDefaults file under a temp folder, alerts
 * recorded instead of shown, and a login item that writes desktop entries into a temp autostart
 * folder, so no real login setup is touched. The config keeps two settings, launch_on_login and
 * asked_to_launch_on_login, and reports changes to observers as an old and a new value. The tests
 * check that the stored choice, the entry on disk, the alert and the log line agree after
 * toggling, answering the question, a failed write or removal, and a restart. The last three tests
 * cover AutostartEntry alone: its default folder, its Exec line and its refusal of unsafe names.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/lib/auto_launch_config.h"
#include "platform/core/autostart_entry.h"
#include "platform/core/log.h"
#include "platform/core/user_defaults.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/support/child_process.h"

namespace quorbly {
namespace {

namespace fs = std::filesystem;
using platform::core::AutostartEntry;
using platform::core::SettingValue;
using platform::core::UserDefaults;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AutoLaunchConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::make_temp_dir("auto-launch");
    defaults = std::make_unique<UserDefaults>(dir / "defaults.json", "com.example.Test");
    autostart = dir / "config" / "autostart";
    // TearDown clears the sink, since it captures this fixture.
    platform::core::set_system_log_sink([this](const std::string& line) { log.push_back(line); });
  }
  void TearDown() override { platform::core::set_system_log_sink(nullptr); }

  std::unique_ptr<AutoLaunchConfig> make() {
    return std::make_unique<AutoLaunchConfig>(*defaults, alerts,
                                              AutoLaunchConfig::autostart_login_item(autostart));
  }
  fs::path entry() const { return autostart / "com.quorbly.Quorbly-app-launcher.desktop"; }

  fs::path dir;
  fs::path autostart;
  std::unique_ptr<UserDefaults> defaults;
  test_support::RecordingAlerts alerts;
  std::vector<std::string> log;
};

TEST_F(AutoLaunchConfigTest, CreationStoresBothChoicesAsOffWhenNothingIsStored) {
  auto config = make();
  // make() writes both settings when nothing is stored, before any choice is made.
  EXPECT_EQ(defaults->read_setting("launch_on_login"), SettingValue(false));
  EXPECT_EQ(defaults->read_setting("asked_to_launch_on_login"), SettingValue(false));
  EXPECT_FALSE(config->launches_on_login());
}

TEST_F(AutoLaunchConfigTest, TogglingWritesAndRemovesARealAutostartEntryForThisProgram) {
  auto config = make();
  std::vector<std::pair<bool, bool>> notices;
  // Held in a local so it lasts the whole test; notices arrive as (old, new).
  auto observation = config->observe_launches_on_login(
      [&](bool old_value, bool new_value) { notices.emplace_back(old_value, new_value); });

  config->toggle_autolaunch();
  EXPECT_TRUE(config->launches_on_login());
  ASSERT_TRUE(fs::exists(entry()));
  const std::string text = read_file(entry());
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Quorbly\n"), std::string::npos);
  const std::string exec = *AutostartEntry::exec_line(*AutostartEntry::running_executable());
  // The Exec line is the one AutostartEntry builds for the running test executable, so the entry
  // would start this very program.
  EXPECT_NE(text.find("\nExec=" + exec + "\n"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(entry().string() + ".tmp"));

  config->toggle_autolaunch();
  EXPECT_FALSE(config->launches_on_login());
  EXPECT_FALSE(fs::exists(entry()));
  // One notice per toggle, in order, and neither toggle logs anything.
  EXPECT_EQ(notices, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
  EXPECT_TRUE(log.empty());
}

TEST_F(AutoLaunchConfigTest, TheQuestionIsAskedOnceAndNoChangesNothing) {
  auto config = make();
  alerts.answer = 1;  // "No"
  config->display_dialog_if_needed();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].message, "Launch Quorbly on login?");
  EXPECT_EQ(alerts.shown[0].informative_text,
            "Would you like Quorbly to automatically launch on login?");
  EXPECT_EQ(alerts.shown[0].style, platform::core::AlertStyle::warning);
  EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_FALSE(config->launches_on_login());
  EXPECT_FALSE(fs::exists(entry()));

  // The stored asked flag keeps both this config and a new one from asking again.
  config->display_dialog_if_needed();
  make()->display_dialog_if_needed();  // a later run reads the stored answer
  EXPECT_EQ(alerts.shown.size(), 1u);
}

TEST_F(AutoLaunchConfigTest, AnsweringYesTurnsLaunchingOnAndWritesTheEntry) {
  auto config = make();
  std::vector<bool> marks;
  auto observation =
      config->observe_launches_on_login([&](bool, bool new_value) { marks.push_back(new_value); });
  // Button 0 is Yes: launching turns on with one notice and the entry is written.
  alerts.answer = 0;
  config->display_dialog_if_needed();
  EXPECT_TRUE(config->launches_on_login());
  EXPECT_EQ(marks, std::vector<bool>{true});
  EXPECT_TRUE(fs::exists(entry()));
}

TEST_F(AutoLaunchConfigTest, NoQuestionWhenLaunchingIsAlreadyOn) {
  auto config = make();
  config->toggle_autolaunch();
  config->display_dialog_if_needed();
  EXPECT_TRUE(alerts.shown.empty());
  // Launching already on skips the question without marking it asked.
  EXPECT_EQ(defaults->read_setting("asked_to_launch_on_login"), SettingValue(false));
}

// A file where the autostart folder should be: the entry cannot be written. The menu's mark
// comes back off, the user is told why, and a restart still shows it off.
TEST_F(AutoLaunchConfigTest, ARefusedEntryShowsOffSaysWhyAndStaysOffAfterARestart) {
  fs::create_directories(autostart.parent_path());
  // A plain file at the autostart path makes creating the folder fail with Not a directory.
  std::ofstream(autostart) << "in the way";
  auto config = make();
  std::vector<std::pair<bool, bool>> notices;
  auto observation = config->observe_launches_on_login(
      [&](bool old_value, bool new_value) { notices.emplace_back(old_value, new_value); });

  config->toggle_autolaunch();
  EXPECT_FALSE(config->launches_on_login());
  // The mark goes on first and is then rolled back, so observers see both steps.
  EXPECT_EQ(notices, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
  EXPECT_EQ(defaults->read_setting("launch_on_login"), SettingValue(false));
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].message, "Quorbly can't launch on login");
  // The alert carries the system's reason and the folder path; the log gets the same reason under
  // another wording.
  EXPECT_EQ(alerts.shown[0].informative_text,
            "Quorbly could not add itself to the programs your desktop starts at login (cannot "
            "create " +
                autostart.string() + ": Not a directory).");
  EXPECT_TRUE(alerts.shown[0].buttons.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Failed to start Quorbly launch helper. (cannot create "),
            std::string::npos)
      << log[0];

  // A restart reads the refused choice back as off.
  config.reset();
  EXPECT_FALSE(make()->launches_on_login());

  // Once the folder can be made, turning it on works.
  fs::remove(autostart);
  config = make();
  config->toggle_autolaunch();
  EXPECT_TRUE(config->launches_on_login());
  EXPECT_TRUE(fs::exists(entry()));
  // Success after the earlier failure adds no alert.
  EXPECT_EQ(alerts.shown.size(), 1u);
}

// At each start the choice shown is the entry that is really there, whatever was stored.
TEST_F(AutoLaunchConfigTest, AtStartTheChoiceFollowsTheEntryThatExists) {
  struct Case {
    const char* name;
    bool stored;
    bool entry_in_place;
  };
  // In each case the entry on disk wins over the stored value, and the stored value is rewritten
  // to match, with no alert.
  for (const Case& c :
       {Case{"removed from the desktop's settings", true, false},
        Case{"stored by a run that was refused", true, false},
        Case{"added from the desktop's settings", false, true}, Case{"in step", true, true}}) {
    SCOPED_TRACE(c.name);
    // Each case starts without an autostart folder, so only the entry written below is present.
    fs::remove_all(autostart);
    defaults->store_setting("launch_on_login", SettingValue(c.stored));
    if (c.entry_in_place) {
      fs::create_directories(autostart);
      std::ofstream(entry()) << "[Desktop Entry]\n";
    }
    auto config = make();
    EXPECT_EQ(config->launches_on_login(), c.entry_in_place);
    EXPECT_EQ(defaults->read_setting("launch_on_login"), SettingValue(c.entry_in_place));
  }
  EXPECT_TRUE(alerts.shown.empty());
}

// Turning it off is refused (the entry cannot be removed): the mark stays on, and the user hears
// that the application will still start at login.
TEST_F(AutoLaunchConfigTest, ARefusedRemovalKeepsLaunchingOnAndSaysWhy) {
  bool in_place = false;
  AutoLaunchConfig config(
      *defaults, alerts,
      AutoLaunchConfig::LoginItem{[&](bool enabled) -> std::optional<std::string> {
                                    if (!enabled)
                                      return "cannot remove the entry: Permission denied";
                                    in_place = true;
                                    return std::nullopt;
                                  },
                                  [&] { return in_place; }});
  config.toggle_autolaunch();
  ASSERT_TRUE(config.launches_on_login());
  config.toggle_autolaunch();
  // The refused removal keeps the mark and the stored choice on, and says so in one alert.
  EXPECT_TRUE(config.launches_on_login());
  EXPECT_EQ(defaults->read_setting("launch_on_login"), SettingValue(true));
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].message, "Quorbly will still launch on login");
  EXPECT_EQ(alerts.shown[0].informative_text,
            "Quorbly could not take itself off the programs your desktop starts at login (cannot "
            "remove the entry: Permission denied).");
}

TEST(AutostartEntry, TheDefaultFolderFollowsXdgConfigHome) {
  // The variable is saved and put back, or unset, so other tests see it unchanged.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(AutostartEntry::default_folder(), fs::path("/tmp/somewhere/autostart"));
  // A relative value is ignored and HOME/.config/autostart is used instead.
  setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(AutostartEntry::default_folder(),
            fs::path(std::getenv("HOME")) / ".config" / "autostart");
  if (saved) {
    setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(AutostartEntry, ExecLinesAreQuotedAndEscapedOrRefused) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> exec;
  };
  // Paths must be absolute and on one line. The path is quoted; a quote, dollar or backslash gets
  // a backslash, and every backslash is doubled again as desktop entry string values require, so
  // /a"b$c ends up with two backslashes before the quote and before the dollar. A percent is
  // doubled because it would start a field code.
  const Case cases[] = {
      {"plain", "/usr/bin/quorbly", "\"/usr/bin/quorbly\""},
      {"blank", "/opt/my apps/quorbly", "\"/opt/my apps/quorbly\""},
      {"quote and dollar", "/a\"b$c", "\"/a\\\\\"b\\\\$c\""},
      {"backslash", "/a\\b", "\"/a\\\\\\\\b\""},
      {"percent", "/a%fb", "\"/a%%fb\""},
      {"relative", "bin/quorbly", std::nullopt},
      {"line break", "/a\nExec=/bin/evil", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AutostartEntry::exec_line(c.path), c.exec) << c.name;
  }
}

TEST(AutostartEntry, AnUnsafeNameIsRefusedAndNothingIsWritten) {
  const fs::path dir = test_support::make_temp_dir("autostart-name");
  // An entry name with ../ is refused: set_enabled returns an error and no file lands outside the
  // folder.
  AutostartEntry entry("../escape", "Quorbly", dir / "autostart");
  EXPECT_TRUE(entry.set_enabled(true, "/usr/bin/quorbly").has_value());
  EXPECT_FALSE(fs::exists(dir / "escape.desktop"));
}

}  // namespace
}  // namespace quorbly
