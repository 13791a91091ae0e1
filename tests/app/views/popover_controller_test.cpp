#include "app/views/popover_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <optional>

#include "app/lib/config.h"
#include "app/lib/notifications.h"
#include "app/models/screencast.h"
#include "app/styles/stylesheets.h"
#include "platform/ui/text_view.h"
#include "tests/app/views/closed_service_port.h"
#include "tests/app/views/installed_screen.h"
#include "tests/app/views/test_screen_services.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::ui::ViewController;

// The popover controller following an interface state and a reachability that the test sets,
// with no status item (the popover opens at the pointer).
class PopoverControllerTest : public platform::ui::test_support::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    test_support::use_closed_service_port();
    static bool registered = false;
    if (!registered) register_stylesheets();
    registered = true;
    api_ = std::make_unique<WebAPI>(session_);
    screens_.emplace(*api_, session_);
    make_controller();
    returns_ =
        platform::core::observe(ReturnToIdleView, [this](const auto&) { ++returns_to_idle_; });
  }
  void TearDown() override {
    controller_.reset();
    loop_.run_until_idle();
    screens_.reset();
    api_.reset();
    Config::restore_build_settings();
    UiTest::TearDown();
  }

  void make_controller() {
    controller_.reset();
    loop_.run_until_idle();
    controller_ = std::make_unique<PopoverController>(
        PopoverController::Sources{[this] { return state_; }, [this] { return reachable_; },
                                   [] { return nullptr; }},
        screens_->services());
  }
  // A notice of a new state (or of a reachability change).
  void notice(const std::string& state, bool reachable = true) {
    state_ = state;
    reachable_ = reachable;
    platform::core::post(IntefaceStateChanged);
    loop_.run_until_idle();
  }
  std::string shown_screen() { return installed_screen(controller_->content_view_controller()); }
  void ready_to_share(const std::shared_ptr<Screencast>& screencast) {
    platform::core::post(ScreencastReadyToShare, screencast);
    notice("share_screencast");
  }

  platform::core::TestEventLoop loop_;
  std::string state_ = "logged_out";
  bool reachable_ = true;
  UserSession session_{platform::core::UserDefaults::standard()};
  std::unique_ptr<WebAPI> api_;
  std::optional<test_support::TestScreenServices> screens_;
  std::unique_ptr<PopoverController> controller_;
  platform::core::NotificationObserver returns_;
  int returns_to_idle_ = 0;
};

TEST_F(PopoverControllerTest, SizeConstants) {
  EXPECT_EQ(POPOVER_WIDTH, 330.0);
  EXPECT_EQ(POPOVER_HEIGHT, 450.0);
}

struct ScreenCase {
  const char* state;
  bool reachable;
  const char* screen;
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
  *out << c.state << (c.reachable ? " reachable" : " unreachable");
}

class ScreenTableTest : public PopoverControllerTest,
                        public ::testing::WithParamInterface<ScreenCase> {};

// Shown at once when the popover is open (a recording closes it), else when it opens.
TEST_P(ScreenTableTest, InstallsTheScreenOfTheStateAndReachability) {
  const ScreenCase& c = GetParam();
  {
    SCOPED_TRACE("open");
    controller_->display();
    notice(c.state, c.reachable);
    EXPECT_EQ(shown_screen(), c.screen);
  }
  state_ = "logged_out";
  make_controller();
  {
    SCOPED_TRACE("closed");
    notice(c.state, c.reachable);
    if (!controller_->displaying()) {  // a screencast ready to share opens the popover itself
      // Only the idle screen is made ready ahead of the click.
      if (shown_screen() != "idle") {
        EXPECT_EQ(controller_->content_view_controller(), nullptr);
      }
      controller_->display();
    }
    EXPECT_EQ(shown_screen(), c.screen);
  }
}

INSTANTIATE_TEST_SUITE_P(States, ScreenTableTest,
                         ::testing::Values(ScreenCase{"logged_out", true, "logged_out"},
                                           ScreenCase{"auto_signin", true, "auto_signin"},
                                           ScreenCase{"idle", true, "idle"},
                                           ScreenCase{"choose_input", true, "choose_input"},
                                           ScreenCase{"starting_recording", true, "waiting"},
                                           ScreenCase{"recording", true, "recording"},
                                           ScreenCase{"stopping_recording", true, "waiting"},
                                           ScreenCase{"share_screencast", true, "share_screencast"},
                                           ScreenCase{"logged_out", false, "no_connection"},
                                           ScreenCase{"auto_signin", false, "no_connection"},
                                           ScreenCase{"idle", false, "no_connection"},
                                           ScreenCase{"choose_input", false, "no_connection"},
                                           ScreenCase{"starting_recording", false, "no_connection"},
                                           ScreenCase{"recording", false, "recording"},
                                           ScreenCase{"stopping_recording", false, "waiting"},
                                           ScreenCase{"share_screencast", false, "no_connection"}),
                         [](const auto& param_info) {
                           return std::string(param_info.param.state) +
                                  (param_info.param.reachable ? "_reachable" : "_unreachable");
                         });

TEST_F(PopoverControllerTest, AClickBeforeAnyNoticeShowsTheStartStateAndToggles) {
  controller_->toggle();
  EXPECT_TRUE(controller_->displaying());
  EXPECT_EQ(shown_screen(), "logged_out");
  controller_->toggle();
  EXPECT_FALSE(controller_->displaying());
}

TEST_F(PopoverControllerTest, RecordingClosesThePopoverOnEveryNotice) {
  notice("starting_recording");
  controller_->display();
  notice("recording");
  EXPECT_FALSE(controller_->displaying());
  controller_->display();  // opened again by the user, then a reachability notice
  notice("recording", false);
  EXPECT_FALSE(controller_->displaying());
}

TEST_F(PopoverControllerTest, ShareScreencastOpensThePopoverOnEveryNotice) {
  ready_to_share(std::make_shared<Screencast>());
  EXPECT_TRUE(controller_->displaying());
  EXPECT_EQ(shown_screen(), "share_screencast");
  controller_->close();
  notice("share_screencast", false);  // the host was lost meanwhile
  EXPECT_TRUE(controller_->displaying());
  EXPECT_EQ(shown_screen(), "no_connection");
}

// Ctrl+Q, the settings menu's Quit, works on every screen of the popover once the idle screen has
// been shown, the sharing screen included, where the settings button is not; and the sharing
// screen, put in after Stop, takes the keys in its recipients field.
TEST_F(PopoverControllerTest, TheSharingScreenTakesTheKeysAndControlQQuitsFromIt) {
  int quits = 0;
  auto services = screens_->services();
  services.idle.terminate = [&quits] { ++quits; };
  controller_ = std::make_unique<PopoverController>(
      PopoverController::Sources{[this] { return state_; }, [this] { return reachable_; },
                                 [] { return nullptr; }},
      services);
  notice("idle");
  controller_->display();
  notice("choose_input");
  notice("starting_recording");
  notice("recording");
  controller_->display();
  notice("stopping_recording");
  ready_to_share(std::make_shared<Screencast>());
  ASSERT_EQ(shown_screen(), "share_screencast");
  auto* share = dynamic_cast<ShareViewController*>(controller_->content_view_controller());
  ASSERT_TRUE(share);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused);
  EXPECT_TRUE(focused == share->recipients() || share->recipients()->isAncestorOf(focused))
      << focused->metaObject()->className();

  // A second notice for the same screen leaves the keyboard where the user put it.
  share->subject()->line_edit()->setFocus();
  notice("share_screencast");
  EXPECT_EQ(QApplication::focusWidget(), share->subject()->line_edit());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
}

// What waits for the popover to close (an update's offer) hears of the next close, once.
TEST_F(PopoverControllerTest, WhatWaitsForTheCloseHearsOfItOnce) {
  int heard = 0;
  controller_->display();
  EXPECT_TRUE(controller_->is_in_use());
  controller_->after_next_close([&heard] { ++heard; });
  loop_.run_until_idle();
  EXPECT_EQ(heard, 0);
  controller_->close();
  EXPECT_FALSE(controller_->is_in_use());
  loop_.run_until_idle();
  EXPECT_EQ(heard, 1);
  controller_->display();
  controller_->close();
  loop_.run_until_idle();
  EXPECT_EQ(heard, 1);

  // Stepped aside for an alert, it is still in use.
  controller_->display();
  controller_->popover().step_aside();
  EXPECT_TRUE(controller_->is_in_use());
  controller_->popover().come_back();
  controller_->close();
}

TEST_F(PopoverControllerTest, IdleTakesTheSizeOfItsScreen) {
  notice("idle");
  controller_->display();
  EXPECT_EQ(controller_->popover().size(), QSize(330, 450));
}

// At launch the popover is closed: the states it goes through build no screen, not even the
// popover's window, until a click opens it; only the idle screen is made ready for that click,
// once the main loop has nothing else in hand.
TEST_F(PopoverControllerTest, AStateEnteredWhileClosedBuildsNothingUntilShown) {
  const auto popover_windows = [] {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      count += dynamic_cast<platform::ui::PopoverWindow*>(window) ? 1 : 0;
    return count;
  };
  notice("auto_signin");
  notice("idle", false);
  EXPECT_EQ(controller_->content_view_controller(), nullptr);
  EXPECT_EQ(popover_windows(), 0);
  notice("logged_out");
  // Ahead of the click: entered, and left before the main loop came to it.
  state_ = "idle";
  platform::core::post(IntefaceStateChanged);
  state_ = "choose_input";
  platform::core::post(IntefaceStateChanged);
  loop_.run_until_idle();
  EXPECT_EQ(controller_->content_view_controller(), nullptr);
  EXPECT_EQ(popover_windows(), 0);

  notice("idle");
  EXPECT_EQ(shown_screen(), "idle");
  EXPECT_EQ(popover_windows(), 1);
  EXPECT_FALSE(controller_->displaying());
  QPointer<ViewController> idle = controller_->content_view_controller();
  controller_->display();
  EXPECT_EQ(controller_->content_view_controller(), idle);
  controller_->close();
  notice("choose_input");
  EXPECT_EQ(controller_->content_view_controller(), idle);  // still the one it holds
  controller_->display();
  EXPECT_EQ(shown_screen(), "choose_input");

  // A screen left behind by a state entered while closed goes, as when it is replaced.
  QPointer<ViewController> choose = controller_->content_view_controller();
  QPointer<QWidget> choose_view = choose->view();
  controller_->close();
  notice("idle");
  loop_.run_until_idle();
  EXPECT_TRUE(choose.isNull());
  EXPECT_TRUE(choose_view.isNull());
  EXPECT_EQ(controller_->content_view_controller(), nullptr);
  EXPECT_EQ(controller_->popover().content(), nullptr);
  controller_->display();
  EXPECT_EQ(controller_->content_view_controller(), idle);  // the idle screen lives on
}

// While an alert is up the popover steps aside; it comes back showing the state entered meanwhile.
TEST_F(PopoverControllerTest, APopoverSteppedAsideFollowsTheState) {
  controller_->display();
  ASSERT_EQ(shown_screen(), "logged_out");
  controller_->popover().step_aside();
  ASSERT_FALSE(controller_->displaying());
  notice("auto_signin");
  EXPECT_EQ(shown_screen(), "auto_signin");
  controller_->popover().come_back();
  EXPECT_TRUE(controller_->displaying());
  EXPECT_EQ(shown_screen(), "auto_signin");
}

TEST_F(PopoverControllerTest, KeepsTheShownScreenAndMakesOthersAnewAfterAnotherWasShown) {
  // Guarded pointers: a new screen may be made at the address of the one it replaced.
  controller_->display();
  notice("logged_out");
  QPointer<ViewController> sign_in = controller_->content_view_controller();
  notice("logged_out");  // a second notice for the same state
  EXPECT_EQ(controller_->content_view_controller(), sign_in);
  notice("logged_out", false);
  notice("logged_out", true);
  EXPECT_TRUE(sign_in.isNull());

  notice("idle");
  QPointer<ViewController> idle = controller_->content_view_controller();
  notice("choose_input");
  notice("idle");
  EXPECT_EQ(controller_->content_view_controller(), idle);  // the idle screen lives on

  // The two waiting states share a controller, but recording comes between them (and closes
  // the popover).
  notice("starting_recording");
  QPointer<ViewController> starting = controller_->content_view_controller();
  notice("recording");
  notice("stopping_recording");
  EXPECT_TRUE(starting.isNull());
}

TEST_F(PopoverControllerTest, ReturnsToIdleTenSecondsAfterReadyToShareWhenClosedAndUnchanged) {
  auto screencast = std::make_shared<Screencast>();
  ready_to_share(screencast);
  EXPECT_EQ(controller_->active_sharing_screencast_object(), screencast);
  controller_->close();
  loop_.advance_seconds(9.9);
  EXPECT_EQ(returns_to_idle_, 0);
  loop_.advance_seconds(0.1);
  EXPECT_EQ(returns_to_idle_, 1);
}

TEST_F(PopoverControllerTest, OpeningAndClosingWithinTheTenSecondsDoesNotPreventTheReturn) {
  ready_to_share(std::make_shared<Screencast>());
  controller_->close();
  loop_.advance_seconds(3);
  controller_->display();
  controller_->close();
  loop_.advance_seconds(7);
  EXPECT_EQ(returns_to_idle_, 1);
}

TEST_F(PopoverControllerTest, NoReturnWhileShownOrForAnEarlierScreencastOrFromAnotherScreen) {
  ready_to_share(std::make_shared<Screencast>());  // still shown at ten seconds
  loop_.advance_seconds(10);
  EXPECT_EQ(returns_to_idle_, 0);
  controller_->close();
  loop_.advance_seconds(10);  // it is not tried again
  EXPECT_EQ(returns_to_idle_, 0);

  auto first = std::make_shared<Screencast>();
  ready_to_share(first);
  controller_->close();
  loop_.advance_seconds(5);
  ready_to_share(std::make_shared<Screencast>());  // replaces the first
  controller_->close();
  loop_.advance_seconds(5);
  EXPECT_EQ(returns_to_idle_, 0);  // the first's return finds another screencast
  loop_.advance_seconds(5);
  EXPECT_EQ(returns_to_idle_, 1);  // the second's

  ready_to_share(std::make_shared<Screencast>());
  controller_->close();
  notice("idle");  // the back button took the user away already
  loop_.advance_seconds(10);
  EXPECT_EQ(returns_to_idle_, 1);
}

TEST_F(PopoverControllerTest, SharingTheSameScreencastTwiceLeavesTwoReturnsForIt) {
  auto screencast = std::make_shared<Screencast>();
  ready_to_share(screencast);
  controller_->close();
  loop_.advance_seconds(4);
  ready_to_share(screencast);
  controller_->close();
  loop_.advance_seconds(6);
  EXPECT_EQ(returns_to_idle_, 1);
  loop_.advance_seconds(4);
  EXPECT_EQ(returns_to_idle_, 2);  // the state here does not follow the post: no machine
}

TEST_F(PopoverControllerTest, NoReturnWhileTheSharingFormHoldsSomethingTyped) {
  struct Typing {
    const char* what;
    std::function<void(ShareViewController&)> type;
    int returns;
  };
  const Typing cases[] = {
      {"nothing", [](ShareViewController&) {}, 1},
      {"a subject", [](ShareViewController& s) { s.subject()->set_string_value("Hi"); }, 0},
      {"a message", [](ShareViewController& s) { s.message_text_field()->set_string("x"); }, 0},
      {"a recipient",
       [](ShareViewController& s) { s.recipients()->set_objects({EmailToken("a@x.org")}); }, 0},
      {"an address not yet a token",
       [](ShareViewController& s) { s.recipients()->editor()->setText("a@x"); }, 0},
  };
  for (const Typing& typing : cases) {
    SCOPED_TRACE(typing.what);
    returns_to_idle_ = 0;
    notice("idle");
    ready_to_share(std::make_shared<Screencast>());
    auto* share = dynamic_cast<ShareViewController*>(controller_->content_view_controller());
    ASSERT_NE(share, nullptr);
    typing.type(*share);
    controller_->close();
    loop_.advance_seconds(10);
    EXPECT_EQ(returns_to_idle_, typing.returns);
    EXPECT_EQ(share->is_composing(), typing.returns == 0);
  }
}

}  // namespace
}  // namespace quorbly
