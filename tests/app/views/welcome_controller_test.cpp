/*
 * Tests the welcome screen's controller. One test checks its widget tree against an expected
 * frame, visibility and text for each styled node. Another checks that the Gmail button only logs
 * a notice and that closing while signed out ends the application one main-loop turn later. A
 * third checks that finishing registration hides the welcome box and starts the spinner. The
 * fixture hands the controller a callback that counts terminations.
 */
#include <gtest/gtest.h>

#include "app/styles/stylesheets.h"
#include "app/views/welcome_controller.h"
#include "platform/core/user_defaults.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::ui::Rect;
using platform::ui::test_support::ScreenHarness;

class WelcomeControllerTest : public platform::ui::test_support::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Runs before any test body calls view(), so the stylesheets are registered by the time the
    // tree is laid out and inspected.
    register_stylesheets();
  }

  platform::core::TestEventLoop loop_;
  // Bumped by the callback given to welcome_; the tests read it to see whether, and when, a close
  // ended the application.
  int terminations_ = 0;
  // Declared before welcome_, so it is constructed first and the controller gets a reference to a
  // live session.
  UserSession session_{platform::core::UserDefaults::standard()};
  WelcomeController welcome_{session_, [this] { ++terminations_; }};
};

TEST_F(WelcomeControllerTest, TheLayoutFollowsTheWelcomeSheet) {
  QWidget* root = welcome_.view();
  auto tree = ScreenHarness::tree(root);
  // One styled node: its style name as the lookup key, its frame, whether it is hidden, and its
  // text. An empty text means the text is not checked.
  struct Expected {
    const char* style;
    Rect frame;
    bool hidden;
    const char* text;
  };
  const Expected expected[] = {
      {"welcome_box", {0, 0, 520, 550}, false, ""},
      {"icon", {200, 380, 120, 120}, false, ""},
      {"welcome_message", {0, 300, 520, 30}, false, "Welcome to Quorbly"},
      {"login_with_gmail", {137, 210, 246, 54}, false, ""},
      {"connection_encrypted", {0, 180, 520, 20}, false, "Connection is encrypted"},
      {"bottom_box", {20, 20, 480, 90}, false, ""},
      {"big_lock_icon", {25, 23, 40, 48}, false, ""},
      {"gmail_info_text",
       {90, 17, 345, 55},
       false,
       "By signing in with Gmail you'll be able to send beautiful video emails directly from the "
       "Quorbly application.\nIt's safe and easy."},
      {"logging_in_box", {0, 0, 520, 550}, true, ""},
      {"logging_in_now", {0, 330, 520, 30}, false, "Finishing registration and logging in"},
      {"loading", {245, 385, 30, 30}, false, ""},
  };
  for (const Expected& e : expected) {
    const auto* node = tree.find(e.style);
    // A missing node stops this test and prints the whole tree, so the log shows what was laid out
    // instead.
    ASSERT_TRUE(node) << e.style << "\n" << ScreenHarness::dump(root);
    EXPECT_EQ(node->frame, e.frame) << e.style;
    EXPECT_EQ(node->hidden, e.hidden) << e.style;
    // An empty expected text has the terminator as its first character, which skips the
    // comparison.
    if (*e.text) {
      EXPECT_EQ(node->text, e.text) << e.style;
    }
  }
  // Prints what save_png returns for the view, so the run's output shows where the rendered window
  // went.
  std::cout << ScreenHarness::save_png(root, "welcome_window") << "\n";
}

TEST_F(WelcomeControllerTest, TheGmailButtonStartsNothingAndClosingWhileSignedOutQuits) {
  welcome_.view();
  welcome_.login_with_gmail_button()->perform_click();
  loop_.run_until_idle();
  // The click only logs; the termination count stays zero.
  EXPECT_TRUE(logged("The welcome window's Gmail sign-in is not available"));
  EXPECT_EQ(terminations_, 0);

  ASSERT_FALSE(session_.is_logged_in());
  welcome_.window_will_close();
  // Quitting is queued: the count is still zero here and becomes one only after the loop has run.
  EXPECT_EQ(terminations_, 0);  // on the next turn of the main loop
  loop_.run_until_idle();
  EXPECT_EQ(terminations_, 1);
}

TEST_F(WelcomeControllerTest, FinishingRegistrationSwapsInTheSpinner) {
  // A single call swaps which box is shown and starts the loading animation.
  welcome_.finishing_registration();
  EXPECT_TRUE(welcome_.welcome_box()->isHidden());
  EXPECT_FALSE(welcome_.loggin_in_box()->isHidden());
  EXPECT_TRUE(welcome_.loading()->is_animating());
}

}  // namespace
}  // namespace quorbly
