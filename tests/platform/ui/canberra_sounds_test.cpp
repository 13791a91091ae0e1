/*
 * Checks that CanberraSounds maps sound names to theme event ids. It also checks that, with no
 * reachable PulseAudio server, each play call logs exactly one line to the system log and still
 * returns.
 */
#include "platform/ui/canberra_sounds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/log.h"

namespace platform::ui {
namespace {

TEST(CanberraSoundsTest, NamedSoundsPlayTheThemesEvents) {
  EXPECT_EQ(CanberraSounds::event_id("Glass"), "complete");
  EXPECT_EQ(CanberraSounds::event_id("Basso"), "dialog-error");
  // A name with no mapping gives an empty event id.
  EXPECT_EQ(CanberraSounds::event_id("Ping"), "");
}

// No sound server: each sound is skipped with one line in the system log, and play returns.
TEST(CanberraSoundsTest, WithoutASoundServerEachSoundLogsOneLine) {
  // The pulse driver is forced and pointed at a socket path that does not exist, so every play
  // fails.
  setenv("CANBERRA_DRIVER", "pulse", 1);
  setenv("PULSE_SERVER", "unix:/nonexistent/quorbly-test-pulse", 1);
  std::vector<std::string> lines;
  core::set_system_log_sink([&](const std::string& line) { lines.push_back(line); });
  {
    CanberraSounds sounds;
    sounds.play("Glass");
    sounds.play("Basso");
  }
  core::set_system_log_sink(nullptr);
  unsetenv("PULSE_SERVER");
  unsetenv("CANBERRA_DRIVER");
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 returns 0 only when the line starts with the given prefix.
  EXPECT_EQ(lines[0].rfind("Could not play the sound Glass: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Could not play the sound Basso: ", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace platform::ui
