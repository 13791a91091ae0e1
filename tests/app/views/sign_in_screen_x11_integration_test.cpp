/*
 * Signs in through the sign-in screen on a virtual X display, typing with xdotool, against the
 * development server. SetUp skips when there is no display, and otherwise registers an observer
 * that counts UserLoggedIn notices in signed_in_. TearDown drops that observer before the base
 * teardown. Each test builds a fresh LoggedOutViewController with make_screen and fills its fields
 * with show_and_type. It then submits with Return or with the button, and waits either on the
 * counter or on the error text under the fields.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/lib/notifications.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/logged_out_view_controller.h"
#include "platform/core/notification_center.h"
#include "platform/net/linked_loopback_module.h"
#include "tests/app/api/web_service_fixture.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/app/views/x11_screen_test.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/ui/screen_harness.h"

namespace quorbly {
namespace {

using platform::ui::test_support::ScreenHarness;

// The sign-in screen in a window on a virtual X11 display, typed into and clicked with xdotool
// as a person would, signing in against the development server.
class SignInScreenX11Test : public test_support::X11ScreenTest<test_support::WebServiceTest> {
 protected:
  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "no virtual display (Xvfb)";
    WebServiceTest::SetUp();
    register_stylesheets();
    // Counts every UserLoggedIn notice, so a test can tell one sign-in from several.
    observer_ = platform::core::observe(
        UserLoggedIn, [this](const platform::core::Notification&) { ++signed_in_; });
  }
  void TearDown() override {
    if (!has_display()) return;
    // The observer's callback captures this, so it is removed before the fixture goes away.
    observer_.reset();
    X11ScreenTest::TearDown();
  }

  // The Google sign-in opens its pages in an in-memory URL opener, not in a browser.
  std::unique_ptr<LoggedOutViewController> make_screen() {
    return std::make_unique<LoggedOutViewController>(
        *api_, session_, alerts_,
        LoggedOutViewController::google_sign_in(
            browser_, std::make_shared<platform::net::LinkedLoopbackModule>()));
  }
  // The screen in a window, its address and password fields clicked and typed into.
  void show_and_type(LoggedOutViewController& screen, const std::string& email,
                     const std::string& password) {
    ASSERT_TRUE(show_window(screen.view()));
    click(screen.email_field());
    xdotool({"type", "--delay", "15", email});
    click(screen.password_field());
    xdotool({"type", "--delay", "15", password});
    // The password is typed last, so once the field holds all of it, the earlier keys have arrived
    // too.
    ASSERT_TRUE(pump_until([&] { return screen.password_field()->string_value() == password; }));
  }

  test_support::RecordingAlerts alerts_;
  platform::core::MemoryUrlOpener browser_;
  platform::core::NotificationObserver observer_;
  int signed_in_ = 0;
};

TEST_F(SignInScreenX11Test, TypedAddressAndPasswordSignIn) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  // Runs twice: submitting once by clicking the button and once by pressing Return.
  for (bool with_return : {false, true}) {
    SCOPED_TRACE(with_return ? "Return" : "click");
    // Each round starts signed out with the counter at zero, because the previous round signed in.
    session_.logout_and_delete_session();
    signed_in_ = 0;
    auto made = make_screen();
    LoggedOutViewController& screen = *made;
    QWidget* window = screen.view();
    ASSERT_NO_FATAL_FAILURE(show_and_type(screen, "ann@example.com", "secret1"));
    EXPECT_EQ(screen.email_field()->string_value(), "ann@example.com");
    // The displayed text is masked: seven characters, as many as the password, and none of its
    // letters.
    const QString shown = screen.password_field()->line_edit()->displayText();
    EXPECT_EQ(shown.size(), 7);
    EXPECT_FALSE(shown.contains("secret"));
    std::cout << "screenshot: "
              << ScreenHarness::save_png(
                     window, with_return ? "sign_in_screen_x11_return" : "sign_in_screen_x11_typed")
              << "\n";

    if (with_return) {
      xdotool({"key", "Return"});
    } else {
      click(screen.login_btn());
    }
    // Waits for the notice, then checks that it came exactly once.
    ASSERT_TRUE(pump_until([&] { return signed_in_ > 0; }));
    EXPECT_EQ(signed_in_, 1);
    auto user = session_.user();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email(), "ann@example.com");
    // The session keeps the password exactly as it was typed.
    EXPECT_EQ(user->password(), "secret1");
    // After success the button still reads as signing in. The screen does not reset it.
    EXPECT_EQ(screen.login_btn()->title(), "Signing you in...");
    window->hide();
  }
}

// A wrong password, typed and sent with Return: the screen says so under the fields.
TEST_F(SignInScreenX11Test, WrongPasswordIsToldOnTheScreen) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  auto made = make_screen();
  LoggedOutViewController& screen = *made;
  QWidget* window = screen.view();
  ASSERT_NO_FATAL_FAILURE(show_and_type(screen, "ann@example.com", "wrong-one"));
  // Return in the password field submits the form, just as the button does.
  xdotool({"key", "Return"});
  ASSERT_TRUE(pump_until([&] {
    // The error appears under the fields, the button is enabled again and no alert is shown.
    return screen.login_error()->string_value() == LoggedOutViewController::kWrongPasswordText;
  }));
  EXPECT_TRUE(screen.login_error()->isVisible());
  EXPECT_TRUE(screen.login_btn()->isEnabled());
  EXPECT_TRUE(alerts_.shown.empty());
  EXPECT_EQ(signed_in_, 0);
  std::cout << "screenshot: "
            << ScreenHarness::save_png(window, "sign_in_screen_x11_wrong_password") << "\n";
  window->hide();
}

}  // namespace
}  // namespace quorbly
