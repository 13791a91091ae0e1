/*
 * Tests the two launch services that LaunchTest's services() leaves out: the launch-at-login
 * configuration and the updater. launch_with_both adds factories for both and launches the
 * delegate itself. The updater's check only counts calls, and the login item's callable returns no
 * value. The tests check that the updater is made last and does not check at launch, and that the
 * launch-at-login question comes once, on a return to idle, after any recording alert.
 */
#include <gtest/gtest.h>

#include "app/lib/app_updater.h"
#include "app/lib/auto_launch_config.h"
#include "tests/app/delegate/launch_fixture.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/support/core/memory_url_opener.h"

namespace quorbly::test_support {
namespace {

class LaunchAtLoginAndUpdatesTest : public LaunchTest {
 protected:
  // The question is asked through `alerts`, or the test's own.
  void launch_with_both(platform::core::AlertPresenter* alerts = nullptr) {
    auto s = services();
    // Made on first call and kept in config_, so later calls share one configuration and its
    // state.
    s.auto_launch_config = [this, alerts]() -> AutoLaunchConfig& {
      if (!config_) {
        config_ = std::make_unique<AutoLaunchConfig>(
            *defaults_, alerts ? *alerts : alerts_,
            AutoLaunchConfig::LoginItem{[](bool) { return std::optional<std::string>(); }, {}});
      }
      return *config_;
    };
    // Each call records "AppUpdater" and makes a fresh updater.
    s.app_updater = [this]() -> AppUpdater& {
      made_.push_back("AppUpdater");
      updater_ = std::make_unique<AppUpdater>(
          AppUpdater::Sources{[this] { return state(); }, [] { return true; }, {}, {}},
          [this](platform::net::UpdateChecker::Completion) { ++checks_; }, alerts_, browser_);
      return *updater_;
    };
    delegate_ = std::make_unique<AppDelegate>(s);
    delegate_->applicationDidFinishLaunching();
  }
  void TearDown() override {
    // The base TearDown drops the delegate first, so the updater and configuration outlive the
    // delegate that refers to them.
    LaunchTest::TearDown();
    updater_.reset();
    config_.reset();
  }

  RecordingAlerts alerts_;
  platform::core::MemoryUrlOpener browser_;
  std::unique_ptr<AutoLaunchConfig> config_;
  std::unique_ptr<AppUpdater> updater_;
  // Update checks the updater started.
  int checks_ = 0;
};

// Its timers are tested on their own: the launch's other timers make long advances here slow.
TEST_F(LaunchAtLoginAndUpdatesTest, TheUpdaterIsMadeLastAndDoesNotCheckAtOnce) {
  launch_with_both();
  EXPECT_EQ(made_, (std::vector<std::string>{"WebAPI", "InterfaceState", "PopoverController",
                                             "ScreencastsController", "RecordingController",
                                             "AppUpdater"}));
  loop_.run_until_idle();
  // Even after draining the loop, the updater has not checked.
  EXPECT_EQ(checks_, 0);
}

TEST_F(LaunchAtLoginAndUpdatesTest, OnlyReturningToIdleAsksAboutLaunchingAtLoginAndOnlyOnce) {
  launch_with_both();
  platform::core::post(UserLoggedIn);
  loop_.run_until_idle();
  // A sign-in alone asks nothing.
  EXPECT_TRUE(alerts_.shown.empty());
  alerts_.answer = 1;  // "No"
  platform::core::post(ReturnToIdleView);
  platform::core::post(ReturnToIdleView);
  loop_.run_until_idle();
  // Two ReturnToIdleView posts give one question.
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].message, "Launch Quorbly on login?");
  // Answering 1 leaves launch at login off.
  EXPECT_FALSE(config_->launches_on_login());
}

// A recording that fails to start returns to the idle screen: its alert comes first, and the
// question that the return asks only after it.
TEST_F(LaunchAtLoginAndUpdatesTest, AFailedStartShowsItsAlertBeforeTheLaunchAtLoginQuestion) {
  auto& alerts = screens_->alerts();
  // The screens' presenter receives both the recording's alert and the question, so their order
  // shows in one list.
  launch_with_both(&alerts);
  sign_in();
  loop_.run_until_idle();
  // Through the fake backend, a missing screen makes the start fail.
  std::static_pointer_cast<FakeCaptureBackend>(capture_backend_)->screen_input_error = "no screen";
  platform::core::post(ChooseInput);
  recording_->start_recording();
  ASSERT_TRUE(loop_.run_until([&] { return alerts.shown.size() == 2; }));
  EXPECT_EQ(alerts.shown[0].message, "This is embarrassing...");
  EXPECT_EQ(alerts.shown[1].message, "Launch Quorbly on login?");
  EXPECT_EQ(state(), "idle");
}

}  // namespace
}  // namespace quorbly::test_support
