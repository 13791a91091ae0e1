#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/notifications.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/recording_view_controller.h"
#include "app/views/popover_views/waiting_view_controller.h"
#include "platform/core/notification_center.h"
#include "platform/core/state_machine.h"
#include "tests/app/views/recording_states.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::core::StateMachine;

class RecordingScreensTest : public platform::ui::test_support::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    register_stylesheets();
  }
  platform::core::TestEventLoop loop_;
};

TEST_F(RecordingScreensTest, WaitingScreenNamesWhatItWaitsFor) {
  std::string state = "starting_recording";
  WaitingViewController screen([&state] { return state; });
  screen.view();
  EXPECT_EQ(screen.message()->string_value(), "Starting recording...");
  EXPECT_TRUE(screen.loading()->is_animating());
  EXPECT_FALSE(screen.message()->is_editable());
  EXPECT_FALSE(screen.message()->is_selectable());
  // The popover reloads the one screen when it installs it for the next state.
  state = "stopping_recording";
  screen.reload_message();
  EXPECT_EQ(screen.message()->string_value(), "Wrapping up...");
}

TEST_F(RecordingScreensTest, WaitingScreenReloadsNothingBeforeItsViewIsBuilt) {
  WaitingViewController screen([] { return "stopping_recording"; });
  screen.reload_message();
  EXPECT_EQ(screen.message(), nullptr);
  screen.view();
  EXPECT_EQ(screen.message()->string_value(), "Wrapping up...");
}

TEST_F(RecordingScreensTest, ElapsedTimeText) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "00:00"},     {75.4, "01:15"},   {2700.3, "45:00"},
      {59.999, "00:59"},  {3600.0, "60:00"},  // minutes are not wrapped
      {6000.0, "100:00"}, {nan, "00:00"},    {inf, "00:00"},
      {-inf, "00:00"},    {-3.0, "00:00"},   {1e300, ""},
      {76.0, "01:16"},    {119.0, "01:59"},  {601.0, "10:01"},  // whole seconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const std::string text = RecordingViewController::time_text(c.seconds);
    if (*c.text) {
      EXPECT_EQ(text, c.text);
    } else {
      // Far out of range: still a text ending in whole seconds, without an integer conversion.
      EXPECT_NE(text.find(':'), std::string::npos);
    }
  }
}

// A recording the screen follows: a state machine like the recording controller's, and the
// recorder's recorded seconds.
class RecordingScreenTest : public RecordingScreensTest {
 protected:
  void SetUp() override {
    RecordingScreensTest::SetUp();
    machine_ = test_support::recording_states();
    machine_->event("started");
    screen_ = std::make_unique<RecordingViewController>(
        RecordingViewController::Recording{[this]() -> std::optional<double> {
                                             ++reads_;
                                             return recorded_;
                                           },
                                           [this] { ++toggles_; }, machine_.get()});
    // On screen, as the popover shows it.
    screen_->view()->show();
  }
  void TearDown() override {
    screen_.reset();
    RecordingScreensTest::TearDown();
  }

  std::unique_ptr<StateMachine> machine_;
  std::optional<double> recorded_;
  int reads_ = 0;
  int toggles_ = 0;
  std::unique_ptr<RecordingViewController> screen_;
};

TEST_F(RecordingScreenTest, ShowsTheRecordedTimeEveryRefresh) {
  EXPECT_EQ(screen_->time_label()->string_value(), "00:00");
  EXPECT_EQ(screen_->pause_resume_button()->title(), "Pause");
  // No recorder yet: the label keeps its text.
  loop_.advance_seconds(0.1);
  EXPECT_GT(reads_, 0);
  EXPECT_EQ(screen_->time_label()->string_value(), "00:00");
  recorded_ = 75.4;
  loop_.advance(RecordingViewController::kRefreshInterval);
  EXPECT_EQ(screen_->time_label()->string_value(), "01:15");
  // Refreshed every 0.015 seconds: about 67 reads a second.
  const int before = reads_;
  loop_.advance_seconds(1.0);
  EXPECT_NEAR(reads_ - before, 67, 1);
  // The recorder dropped, or a reading that is not a number: the last text stays.
  for (std::optional<double> reading :
       {std::optional<double>(), std::optional<double>(std::nan("")),
        std::optional<double>(std::numeric_limits<double>::infinity())}) {
    recorded_ = reading;
    loop_.advance_seconds(0.1);
    EXPECT_EQ(screen_->time_label()->string_value(), "01:15");
  }
}

TEST_F(RecordingScreenTest, AHiddenScreenRefreshesNothingAndIsRightAgainWhenShown) {
  recorded_ = 5.0;
  loop_.advance_seconds(0.1);
  EXPECT_EQ(screen_->time_label()->string_value(), "00:05");
  // The popover closes: nothing runs on the main thread for the screen until it opens again.
  screen_->view()->hide();
  EXPECT_FALSE(screen_->timer_running());
  EXPECT_FALSE(loop_.has_timers());
  const int before = reads_;
  recorded_ = 75.0;
  loop_.advance_seconds(60.0);
  EXPECT_EQ(reads_, before);
  // Opened again: the time is right at once, then refreshed as before.
  screen_->view()->show();
  EXPECT_EQ(screen_->time_label()->string_value(), "01:15");
  EXPECT_TRUE(screen_->timer_running());
  recorded_ = 80.5;
  loop_.advance_seconds(0.1);
  EXPECT_EQ(screen_->time_label()->string_value(), "01:20");
}

TEST_F(RecordingScreenTest, AScreenShownAfterTheRecordingEndedRefreshesNothing) {
  screen_->view()->hide();
  machine_->event("stopping");
  screen_->view()->show();
  EXPECT_FALSE(screen_->timer_running());
  EXPECT_FALSE(loop_.has_timers());
}

TEST_F(RecordingScreenTest, PauseAndResumeFollowTheRecordingState) {
  recorded_ = 10.0;
  screen_->pause_resume_button()->perform_click();
  EXPECT_EQ(toggles_, 1);
  // Only the capture's confirmation changes the title.
  EXPECT_EQ(screen_->pause_resume_button()->title(), "Pause");
  machine_->event("paused");
  EXPECT_EQ(screen_->pause_resume_button()->title(), "Resume");
  // While paused the recorded time stands still, and so does the label.
  loop_.advance_seconds(2.0);
  EXPECT_EQ(screen_->time_label()->string_value(), "00:10");
  screen_->pause_resume_button()->perform_click();
  EXPECT_EQ(toggles_, 2);
  machine_->event("resumed");
  EXPECT_EQ(screen_->pause_resume_button()->title(), "Pause");
  recorded_ = 12.0;
  loop_.advance_seconds(0.1);
  EXPECT_EQ(screen_->time_label()->string_value(), "00:12");
}

TEST_F(RecordingScreenTest, StopEndsTheRefreshBeforeItAsksToStop) {
  bool running_when_posted = true;
  auto observer = platform::core::observe(StopRecording, [this, &running_when_posted](const auto&) {
    running_when_posted = screen_->timer_running();
  });
  EXPECT_TRUE(screen_->timer_running());
  screen_->stop_button()->perform_click();
  EXPECT_FALSE(running_when_posted);
  EXPECT_FALSE(screen_->timer_running());
  EXPECT_FALSE(loop_.has_timers());
}

TEST_F(RecordingScreenTest, NoRefreshOutlivesTheScreen) {
  EXPECT_TRUE(loop_.has_timers());
  screen_.reset();
  EXPECT_FALSE(loop_.has_timers());
  // The state machine's later changes reach no screen.
  machine_->event("paused");
  loop_.advance_seconds(1.0);
}

TEST_F(RecordingScreenTest, ARecordingEndingWithoutStopEndsTheRefresh) {
  for (const char* event : {"stopping", "stopped"}) {
    SCOPED_TRACE(event);
    machine_->event(event);
    EXPECT_FALSE(screen_->timer_running());
    EXPECT_FALSE(loop_.has_timers());
  }
}

TEST_F(RecordingScreenTest, TheTimeLeftIndicatorIsBuiltAndLeftAlone) {
  auto* indicator = screen_->time_left_indicator();
  EXPECT_EQ(indicator->min_value(), 0.0);
  EXPECT_EQ(indicator->max_value(), 20.0);
  EXPECT_EQ(indicator->warning_value(), 4.0);
  EXPECT_EQ(indicator->critical_value(), 7.0);
  recorded_ = 600.0;
  loop_.advance_seconds(1.0);
  EXPECT_EQ(indicator->double_value(), 0.0);
}

}  // namespace
}  // namespace quorbly
