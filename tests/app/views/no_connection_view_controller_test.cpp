/*
 * Tests the quit button of the no-connection screen, built over a RecordingAlerts that records
 * each alert and returns a set answer, and a termination callback that counts calls. A click on
 * Quit must show one warning alert; the Quit answer ends the run only once the loop runs, while
 * Cancel changes nothing.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/styles/stylesheets.h"
#include "app/views/popover_views/no_connection_view_controller.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::core::AlertStyle;

class NoConnectionViewControllerTest : public platform::ui::test_support::UiTest {
 protected:
  // Stylesheets are registered before any screen builds its view.
  void SetUp() override {
    UiTest::SetUp();
    register_stylesheets();
  }

  platform::core::TestEventLoop loop_;
  test_support::RecordingAlerts alerts_;
  int terminations_ = 0;
  // Declared after alerts_ and terminations_, so both exist when the screen takes them and outlive
  // it on destruction.
  std::unique_ptr<NoConnectionViewController> screen_ =
      std::make_unique<NoConnectionViewController>(alerts_, [this] { ++terminations_; });
};

TEST_F(NoConnectionViewControllerTest, QuitAsksFirst) {
  screen_->view();
  screen_->quit_btn()->perform_click();
  // The answer is left unset here and the run still ends, so this alert is answered with Quit, the
  // first button.
  ASSERT_EQ(alerts_.shown.size(), 1u);
  const auto& alert = alerts_.shown.front();
  EXPECT_EQ(alert.message, "Quit Quorbly?");
  EXPECT_EQ(alert.informative_text, "All unfinished video uploads will get lost.");
  EXPECT_EQ(alert.style, AlertStyle::warning);
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Quit", "Cancel"}));
  // "Quit": the run ends once the action has returned, even when the screen is gone by then.
  EXPECT_EQ(terminations_, 0);
  screen_.reset();
  loop_.run_until_idle();
  EXPECT_EQ(terminations_, 1);
}

TEST_F(NoConnectionViewControllerTest, CancelLeavesEverythingAsItWas) {
  // Answer 1 picks the second button, Cancel.
  alerts_.answer = 1;
  screen_->view();
  screen_->quit_btn()->perform_click();
  loop_.run_until_idle();
  EXPECT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(terminations_, 0);
  EXPECT_FALSE(screen_->quit_btn()->isHidden());
}

}  // namespace
}  // namespace quorbly
