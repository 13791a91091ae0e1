/*
 * Tests AppUpdater against a fixture whose fields supply everything it consults: the app state,
 * host reachability, whether the popover is open, and a queue of callbacks waiting for the popover
 * to close. The checker handed to it records the loop time of each check and posts the canned
 * result back through the main queue, so results land only while the test event loop runs. Alerts
 * and the browser are recorders, and a log sink collects system log lines. Two further tests run
 * UpdateFeed version comparison and UpdateChecker::judge on sample feeds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/lib/app_updater.h"
#include "platform/core/log.h"
#include "platform/net/update_feed.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/core/test_event_loop.h"

namespace quorbly {
namespace {

using platform::net::UpdateChecker;
using platform::net::UpdateCheckResult;
using platform::net::UpdateFeed;

class AppUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture; TearDown resets it so no later log line reaches a destroyed
    // vector.
    platform::core::set_system_log_sink([this](const std::string& line) { log.push_back(line); });
  }
  void TearDown() override { platform::core::set_system_log_sink(nullptr); }

  std::unique_ptr<AppUpdater> make() {
    // The lambdas read the fixture's fields when called, so a test may change state, reachable or
    // popover_open after make().
    return std::make_unique<AppUpdater>(
        AppUpdater::Sources{
            [this] { return state; }, [this] { return reachable; }, [this] { return popover_open; },
            [this](std::function<void()> done) { after_close.push_back(std::move(done)); }},
        [this](UpdateChecker::Completion completion) {
          checks.push_back(loop.now());
          // The result is copied when the check starts, and completion runs only once the loop
          // drains the main queue.
          platform::core::DispatchQueue::main().async(
              [completion, result = result] { completion(result); });
        },
        alerts, browser);
  }
  double seconds_since_start(platform::core::TimePoint at) const {
    // Seconds from the fixture's creation, so check_times() compares with plain numbers such as
    // 180.
    return std::chrono::duration<double>(at - start).count();
  }
  std::vector<double> check_times() const {
    std::vector<double> times;
    for (auto at : checks)
      times.push_back(seconds_since_start(at));
    return times;
  }

  platform::core::TestEventLoop loop;
  platform::core::TimePoint start = loop.now();
  std::string state = "idle";
  bool reachable = true;
  bool popover_open = false;
  std::vector<std::function<void()>> after_close;
  // The popover closes: those waiting for it hear so.
  void close_popover() {
    popover_open = false;
    // Waiters are taken out before they run, so one that queues itself again lands in a fresh
    // after_close.
    for (auto& done : std::exchange(after_close, {}))
      done();
    loop.run_until_idle();
  }
  // Feed version 0.0.1 against running 1.0.0: up to date unless a test sets another result.
  UpdateCheckResult result = UpdateChecker::judge(R"({"version": "0.0.1",
      "download_url": "https://quorbly.localhost/download"})",
                                                  "1.0.0");
  std::vector<platform::core::TimePoint> checks;
  test_support::RecordingAlerts alerts;
  platform::core::MemoryUrlOpener browser;
  std::vector<std::string> log;
};

TEST_F(AppUpdaterTest, ChecksAt180SecondsAndThenEveryTwoHours) {
  auto updater = make();
  EXPECT_EQ(AppUpdater::update_interval_seconds(), 7200.0);
  // Through 179.9 s nothing; then 21,600 s more reach 21,779.9 s. Checks come at 180, then at
  // 7200, 14400 and 21600: the two-hour timer counts from creation, not from the first check at
  // 180.
  loop.advance_seconds(179.9);
  EXPECT_TRUE(checks.empty());
  loop.advance_seconds(3 * 7200.0);
  EXPECT_EQ(check_times(), (std::vector<double>{180, 7200, 14400, 21600}));
  EXPECT_EQ(log, std::vector<std::string>(4, "No newer versions available for update"));
  EXPECT_TRUE(alerts.shown.empty());  // the background check says nothing when up to date
}

TEST_F(AppUpdaterTest, NoCheckWhileARecordingIsUnderWayOrTheHostIsUnreachable) {
  struct Case {
    const char* state;
    bool reachable;
    bool checks;
  };
  // Only the three recording states and an unreachable host refuse; a fresh updater per case
  // answers from the sources at that moment.
  const Case cases[] = {
      {"starting_recording", true, false},
      {"recording", true, false},
      {"stopping_recording", true, false},
      {"idle", false, false},
      {"idle", true, true},
      {"share_screencast", true, true},
      {"choose_input", true, true},
      {"logged_out", true, true},
      {"auto_signin", true, true},
  };
  for (const Case& c : cases) {
    state = c.state;
    reachable = c.reachable;
    EXPECT_EQ(make()->is_ready_to_check_now(), c.checks) << c.state << " " << c.reachable;
  }
}

TEST_F(AppUpdaterTest, ASkippedCheckWaitsForTheNextTimer) {
  auto updater = make();
  state = "recording";
  // The 180 s check is skipped during recording and not retried when the state returns to idle;
  // the next try is the two-hour timer at 7200.
  loop.advance_seconds(181);
  EXPECT_TRUE(checks.empty());
  state = "idle";
  loop.advance_seconds(7200 - 181);
  EXPECT_EQ(check_times(), std::vector<double>{7200});
}

TEST_F(AppUpdaterTest, TimersWaitWhileAnAlertIsUp) {
  auto updater = make();
  // While the modal runs timers hold; the 180 s check that fell due during the modal fires once
  // after end_modal().
  loop.begin_modal();
  loop.advance_seconds(200);
  EXPECT_TRUE(checks.empty());
  loop.end_modal();
  loop.run_until_idle();
  EXPECT_EQ(checks.size(), 1u);
}

TEST_F(AppUpdaterTest, ANewerVersionIsOfferedWithItsDownloadPage) {
  result = UpdateChecker::judge(
      R"({"version": "9.1", "download_url": "https://quorbly.localhost/download"})", "1.0.0");
  auto updater = make();
  loop.advance_seconds(180);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].message, "A new version of Quorbly is available!");
  EXPECT_NE(alerts.shown[0].informative_text.find("Quorbly 9.1 is now available"),
            std::string::npos);
  // With the default answer the download page from the feed is opened.
  EXPECT_EQ(browser.opened(), std::vector<std::string>{"https://quorbly.localhost/download"});
  EXPECT_EQ(log, std::vector<std::string>{"Found update!"});
  // The background check's alert came by itself: it leaves the keyboard where it is.
  EXPECT_FALSE(alerts.shown[0].takes_keyboard);

  alerts.answer = 1;  // "Later"
  updater->check_now();
  loop.run_until_idle();
  EXPECT_EQ(alerts.shown.size(), 2u);
  EXPECT_TRUE(alerts.shown[1].takes_keyboard);  // asked for from the menu
  // Answering Later leaves the browser untouched: still only the first page.
  EXPECT_EQ(browser.opened().size(), 1u);
}

// The user may be typing in the open popover: the offer nobody asked for waits until it has
// closed, and comes once however many checks found the version meanwhile.
TEST_F(AppUpdaterTest, ABackgroundOfferWaitsUntilThePopoverHasClosed) {
  result = UpdateChecker::judge(
      R"({"version": "9.1", "download_url": "https://quorbly.localhost/download"})", "1.0.0");
  alerts.answer = 1;  // "Later"
  popover_open = true;
  auto updater = make();
  loop.advance_seconds(180);
  // Each timer still checks while the popover is open; only the offer waits.
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_TRUE(alerts.shown.empty());
  loop.advance_seconds(AppUpdater::update_interval_seconds());
  EXPECT_EQ(checks.size(), 2u);
  EXPECT_TRUE(alerts.shown.empty());
  // Two checks found the version but queued a single waiter, so at most one offer comes.
  EXPECT_EQ(after_close.size(), 1u);

  // Stepped aside for another alert and back: still in use, so it waits again.
  for (auto& done : std::exchange(after_close, {}))
    done();
  loop.run_until_idle();
  // popover_open was still true when the waiters ran, so the offer queued itself again instead of
  // showing.
  EXPECT_TRUE(alerts.shown.empty());

  close_popover();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].message, "A new version of Quorbly is available!");
  EXPECT_FALSE(alerts.shown[0].takes_keyboard);
  close_popover();
  EXPECT_EQ(alerts.shown.size(), 1u);

  // Asked for from the menu, with the popover open: at once.
  popover_open = true;
  // check_now() does not wait for the popover, and its alert takes the keyboard.
  updater->check_now();
  loop.run_until_idle();
  ASSERT_EQ(alerts.shown.size(), 2u);
  EXPECT_TRUE(alerts.shown[1].takes_keyboard);
}

TEST_F(AppUpdaterTest, TheMenuCheckRunsAtOnceAndAlsoReportsUpToDate) {
  // Recording and unreachable would block a timer check; the menu check runs anyway and reports up
  // to date, which the background check keeps quiet about.
  state = "recording";
  reachable = false;
  auto updater = make();
  updater->check_now();
  loop.run_until_idle();
  EXPECT_EQ(checks.size(), 1u);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].message, "You're up to date!");
}

TEST_F(AppUpdaterTest, AFailedCheckIsLoggedWithItsReason) {
  result = UpdateChecker::judge("{not json", "1.0.0");
  auto updater = make();
  loop.advance_seconds(180);
  // The reason from judge() goes to the log; the background check shows no alert, while
  // check_now() shows one.
  EXPECT_EQ(log, std::vector<std::string>{"Update check failed: the feed is not a JSON object"});
  EXPECT_TRUE(alerts.shown.empty());
  updater->check_now();
  loop.run_until_idle();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].message, "Update check failed");
}

TEST(UpdateFeed, VersionsCompareNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // 1.2 equals 1.2.0, parts compare as numbers (1.10 after 1.9, 2 before 10), and an empty part, a
  // suffix, a prefix, an empty string or a number too large gives no order.
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0}, {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1},       {"0.9.9", "1.0", -1},
      {"2", "10", -1},       {"1.0.1", "1.0", 1}, {"1..0", "1.0", {}},      {"1.0-beta", "1.0", {}},
      {"", "1.0", {}},       {"1.0", "v1.0", {}}, {"99999999999", "1", {}},
  };
  for (const Case& c : cases) {
    auto order = UpdateFeed::compare_versions(c.a, c.b);
    // Only the sign is checked, so it is folded to -1, 0 or 1 before comparing.
    if (order) order = *order < 0 ? -1 : (*order > 0 ? 1 : 0);
    EXPECT_EQ(order, c.order) << c.a << " vs " << c.b;
  }
}

TEST(UpdateFeed, FeedsAreJudgedByTheirVersionAndSafeDownloadPage) {
  using Outcome = UpdateCheckResult::Outcome;
  struct Case {
    const char* name;
    std::string text;
    Outcome outcome;
  };
  const Case cases[] = {
      {"newer", R"({"version":"1.0.1","download_url":"https://q.localhost/d"})",
       Outcome::newer_version},
      {"equal", R"({"version":"1.0","download_url":"https://q.localhost/d"})", Outcome::up_to_date},
      {"older", R"({"version":"0.9","download_url":"https://q.localhost/d"})", Outcome::up_to_date},
      {"loopback http", R"({"version":"2","download_url":"http://127.0.0.1:5000/d"})",
       Outcome::newer_version},
      {"remote http", R"({"version":"2","download_url":"http://q.localhost.example/d"})",
       Outcome::failed},
      {"a program's address", R"({"version":"2","download_url":"file:///tmp/setup.sh"})",
       Outcome::failed},
      {"no version", R"({"download_url":"https://q.localhost/d"})", Outcome::failed},
      {"number version", R"({"version":2,"download_url":"https://q.localhost/d"})",
       Outcome::failed},
      {"array", R"([1, 2])", Outcome::failed},
      {"truncated", R"({"version":"2","downl)", Outcome::failed},
  };
  for (const Case& c : cases) {
    const auto result = UpdateChecker::judge(c.text, "1.0.0");
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    if (c.outcome == Outcome::failed) {
      EXPECT_FALSE(result.error.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorbly
