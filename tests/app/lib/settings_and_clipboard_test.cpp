/*
 * Checks three small pieces. UserConfig reads and toggles the auto-copy setting kept in a
 * UserDefaults file. PasteboardWriter replaces the clipboard with one text and moves writes made
 * on other threads onto the main loop. KVOChanges notifies each observer once per change with the
 * value before and after.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/lib/kvo_changes.h"
#include "app/lib/pasteboard_writer.h"
#include "app/lib/user_config.h"
#include "platform/core/user_defaults.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"

namespace quorbly {
namespace {

using platform::core::SettingValue;
using platform::core::UserDefaults;

// Each test gets its own defaults file in a fresh temporary folder, installed as the standard
// defaults.
class UserConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = test_support::make_temp_dir("user-config");
    defaults = std::make_shared<UserDefaults>(dir / "defaults.json", "com.example.Test");
    UserDefaults::set_standard(defaults);
  }
  // Clears the standard defaults so no later test reads this test's file.
  void TearDown() override { UserDefaults::set_standard(nullptr); }
  std::shared_ptr<UserDefaults> defaults;
};

// With nothing stored, copying is on. Each toggle returns the new value and stores it as a
// boolean, giving false and then true.
TEST_F(UserConfigTest, UnsetMeansOnAndTogglesAlternateFromThere) {
  EXPECT_TRUE(UserConfig(*defaults).auto_copies_to_clipboard());
  EXPECT_FALSE(UserConfig(*defaults).toggle_auto_copy_to_clipboard());
  EXPECT_EQ(defaults->read_setting("auto_copy_to_clipboard"), SettingValue(false));
  EXPECT_FALSE(UserConfig(*defaults).auto_copies_to_clipboard());
  EXPECT_TRUE(UserConfig(*defaults).toggle_auto_copy_to_clipboard());
  EXPECT_TRUE(UserConfig(*defaults).auto_copies_to_clipboard());
}

// Only a stored boolean false turns copying off; a zero, the string "false" and an empty list all
// leave it on.
TEST_F(UserConfigTest, OnlyAStoredFalseTurnsCopyingOff) {
  const SettingValue others[] = {SettingValue(0.0), SettingValue(std::string("false")),
                                 SettingValue(std::vector<double>{})};
  for (const auto& value : others) {
    defaults->store_setting("auto_copy_to_clipboard", value);
    EXPECT_TRUE(UserConfig(*defaults).auto_copies_to_clipboard());
  }
}

TEST(PasteboardWriter, ReplacesTheClipboardWithExactlyOnePlainTextItem) {
  platform::core::TestEventLoop loop;
  auto pasteboard = std::make_shared<platform::core::MemoryPasteboard>();
  const PasteboardWriter writer(*pasteboard);
  pasteboard->set_string("old");
  pasteboard->set_string("older");

  // Two earlier strings still leave exactly one item after the write.
  writer.write("https://example.test/s/abc");
  EXPECT_EQ(pasteboard->items(), std::vector<std::string>{"https://example.test/s/abc"});

  // From the capture thread the write happens on the main thread.
  std::thread worker([&writer] { writer.write("https://example.test/s/def"); });
  worker.join();
  // The worker's write is queued, so the clipboard is unchanged until the loop runs it.
  EXPECT_EQ(pasteboard->items(), std::vector<std::string>{"https://example.test/s/abc"});
  loop.run_until_idle();
  EXPECT_EQ(pasteboard->items(), std::vector<std::string>{"https://example.test/s/def"});
}

// A small observable model: kvo_changes edits the list in place and notifies once, and kvo_set
// does the same for a plain value.
class Model : public KVOChanges {
 public:
  platform::core::Observable<std::vector<int>> items;
  platform::core::Observable<bool> refreshing{true};
  void add(int value) {
    kvo_changes(items, [value](std::vector<int>& list) { list.insert(list.begin(), value); });
  }
  void set_refreshing(bool value) { kvo_set(refreshing, value); }
};

TEST(KVOChanges, ObserversGetTheValueBeforeAndAfterOnce) {
  Model model;
  std::vector<std::pair<std::vector<int>, std::vector<int>>> item_changes;
  std::vector<std::pair<bool, bool>> refreshing_changes;
  auto a =
      model.items.observe([&](const auto& o, const auto& n) { item_changes.emplace_back(o, n); });
  auto b = model.refreshing.observe(
      [&](const bool& o, const bool& n) { refreshing_changes.emplace_back(o, n); });
  model.add(1);
  model.add(2);
  model.set_refreshing(false);
  // Each add puts its value first, so the second change goes from {1} to {2, 1}.
  EXPECT_EQ(item_changes,
            (std::vector<std::pair<std::vector<int>, std::vector<int>>>{{{}, {1}}, {{1}, {2, 1}}}));
  EXPECT_EQ(refreshing_changes, (std::vector<std::pair<bool, bool>>{{true, false}}));
}

}  // namespace
}  // namespace quorbly
