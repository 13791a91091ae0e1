// `cmake --install` of this build into a fresh prefix: the files land where desktops and the
// binary look for them (its images and its modules), the menu entry is valid and
// starts the installed binary, and that binary, started from the prefix on a display with a tray,
// finds its images and shows its icon there.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/core/autostart_entry.h"
#include "platform/core/bundle_info.h"
#include "platform/core/loadable_module.h"
#include "tests/support/child_process.h"
#include "tests/support/x11_tray.h"
#include "tests/support/x11_window_manager.h"
#include "tests/support/x11_window_state.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using quorbly::test_support::ChildProcess;
using quorbly::test_support::find_program;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The keys of a desktop entry's main group.
std::map<std::string, std::string> entry_keys(const fs::path& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// Runs a program to its end; its exit status, its output in `output`.
int run(const std::vector<std::string>& argv, const fs::path& log, std::string& output) {
  ChildProcess process(argv, {}, log);
  const int status = process.wait(std::chrono::seconds(120));
  output = read_file(log);
  return status;
}

// The environment of the installed binary: its own home and settings; the web service on a closed
// loopback port (nothing leaves the machine) and no session bus, so it starts signed out and asks
// for nothing.
std::map<std::string, std::string> isolated_environment(const fs::path& dir,
                                                        const std::string& display) {
  const fs::path home = dir / "home";
  fs::create_directories(home);
  std::ofstream(dir / "settings.json")
      << R"({"development": true, "development_base_address": "http://127.0.0.1:9",)"
      << R"( "production_hostname": "127.0.0.1", "production_port": 9})";
  return {{"DISPLAY", display},
          {"QT_QPA_PLATFORM", "xcb"},
          {"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / ".config").string()},
          {"XDG_DATA_HOME", (home / ".local" / "share").string()},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
          {"QUORBLY_SETTINGS_FILE", (dir / "settings.json").string()}};
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside the build folder, where an installed binary would never read the checkout.
    std::string pattern = (fs::temp_directory_path() / "quorbly-install-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefix_ = dir_ / "prefix";
    std::string output;
    ASSERT_EQ(
        run({QUORBLY_CMAKE_COMMAND, "--install", QUORBLY_BINARY_DIR, "--prefix", prefix_.string()},
            dir_ / "install.log", output),
        0)
        << output;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path prefix_;
};

TEST_F(Install, TheBinaryImagesMenuEntryAndIconLandInThePrefix) {
  const std::string id = QUORBLY_BUNDLE_IDENTIFIER;
  const fs::path binary = prefix_ / "bin" / "quorbly";
  const fs::path entry = prefix_ / "share" / "applications" / (id + ".desktop");
  EXPECT_TRUE(fs::is_regular_file(binary));
  EXPECT_NE(fs::status(binary).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(fs::is_regular_file(prefix_ / "share" / "icons" / "hicolor" / "scalable" / "apps" /
                                  (id + ".svg")));
  ASSERT_TRUE(fs::is_regular_file(entry));

  // The images are where the installed binary looks for them, found by its own lookup.
  const fs::path resources = platform::core::BundleInfo::resources_path_for(binary);
  EXPECT_EQ(resources, prefix_ / "share" / "quorbly");
  for (const char* image : {"menu_icon.svg", "menu_icon_recording.svg", "record_btn.svg"}) {
    EXPECT_TRUE(fs::is_regular_file(resources / "images" / image)) << image;
  }

  // The modules are where the installed binary looks for them.
  for (const char* module :
       {"libquorbly_media.so", "libquorbly_mail.so", "libquorbly_loopback.so"}) {
    const auto module_places = platform::core::LoadableModule::places_for(binary, module);
    EXPECT_EQ(module_places.back(), prefix_ / "lib" / "quorbly" / module);
    EXPECT_TRUE(fs::is_regular_file(module_places.back())) << module;
  }

  const std::string validator = find_program("desktop-file-validate");
  ASSERT_FALSE(validator.empty()) << "desktop-file-validate is not installed";
  std::string output;
  EXPECT_EQ(run({validator, entry.string()}, dir_ / "validate.log", output), 0) << output;
  EXPECT_EQ(output, "") << "the validator's remarks";

  // The menu starts the installed binary, named as the launch-at-login entry names it.
  auto keys = entry_keys(entry);
  EXPECT_EQ(keys["Exec"], platform::core::AutostartEntry::exec_line(binary).value_or("?"));
  EXPECT_EQ(keys["Icon"], id);
  EXPECT_EQ(keys["Name"], platform::core::BundleInfo::name());
}

TEST_F(Install, TheInstalledBinaryFindsItsImagesAndShowsItsIconInTheTray) {
  quorbly::test_support::XvfbServer xvfb(320, 200);
  ASSERT_TRUE(xvfb.is_ready());
  const std::string trayer = find_program("trayer");
  ASSERT_FALSE(trayer.empty()) << "trayer is not installed";
  ChildProcess tray({trayer, "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--SetDockType", "true"},
                    {{"DISPLAY", xvfb.display()}});

  ChildProcess quorbly({(prefix_ / "bin" / "quorbly").string()},
                       isolated_environment(dir_, xvfb.display()), dir_ / "quorbly.log");
  // The icon is shown only once its image is loaded.
  EXPECT_TRUE(quorbly::test_support::wait_until(
      [&] { return quorbly::test_support::shows_docked_tray_icon(xvfb.display(), "quorbly"); },
      std::chrono::seconds(30)))
      << read_file(dir_ / "quorbly.log");
  EXPECT_TRUE(quorbly.running()) << read_file(dir_ / "quorbly.log");
}

// With no tray, the installed binary's own window carries the application's icon and the class its
// desktop entry names, as task lists and window switchers look for them; the window manager
// manages it.
TEST_F(Install, WithoutATrayItsWindowHasTheApplicationsIconAndDesktopEntry) {
  quorbly::test_support::XvfbServer xvfb(640, 480);
  ASSERT_TRUE(xvfb.is_ready());
  quorbly::test_support::X11WindowManager window_manager(xvfb.display());
  ASSERT_TRUE(window_manager.is_ready()) << window_manager.error();
  ChildProcess quorbly({(prefix_ / "bin" / "quorbly").string()},
                       isolated_environment(dir_, xvfb.display()), dir_ / "quorbly.log");
  quorbly::test_support::X11WindowState state;
  EXPECT_TRUE(quorbly::test_support::wait_until(
      [&] {
        ChildProcess search(
            {find_program("xdotool"), "search", "--onlyvisible", "--classname", "quorbly"},
            {{"DISPLAY", xvfb.display()}}, dir_ / "search.log");
        search.wait(std::chrono::seconds(20));
        std::istringstream found(read_file(dir_ / "search.log"));
        for (unsigned long id = 0; found >> id;) {
          state = quorbly::test_support::X11WindowState::of(xvfb.display(), id);
          if (state.managed) return true;
        }
        return false;
      },
      std::chrono::seconds(30)))
      << read_file(dir_ / "quorbly.log");
  EXPECT_EQ(state.title, platform::core::BundleInfo::name());
  EXPECT_TRUE(state.has_icon);
  const std::string id = QUORBLY_BUNDLE_IDENTIFIER;
  EXPECT_EQ(state.wm_class,
            entry_keys(prefix_ / "share" / "applications" / (id + ".desktop"))["StartupWMClass"]);
  EXPECT_TRUE(quorbly.running()) << read_file(dir_ / "quorbly.log");
}

}  // namespace
