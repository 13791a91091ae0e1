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
#include "tests/app/api/web_service_fixture.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/support/child_process.h"
#include "tests/support/ui/screen_harness.h"
#include "tests/support/xvfb_server.h"

namespace quorbly {
namespace {

using platform::ui::test_support::ScreenHarness;

// The sign-in screen in a window on a virtual X11 display, typed into and clicked with xdotool
// as a person would, signing in against the development server.
class SignInScreenX11Test : public test_support::WebServiceTest {
 public:
  static void SetUpTestSuite() {
    xvfb_ = std::make_unique<test_support::XvfbServer>(640, 600);
    if (!xvfb_->is_ready()) return;
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "quorbly-x11-tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  // The application goes before its display does.
  static void TearDownTestSuite() {
    app_.reset();
    xvfb_.reset();
  }

 protected:
  void SetUp() override {
    if (!app_) GTEST_SKIP() << "no virtual display (Xvfb)";
    WebServiceTest::SetUp();
    register_stylesheets();
    observer_ = platform::core::observe(
        UserLoggedIn, [this](const platform::core::Notification&) { ++signed_in_; });
  }
  void TearDown() override {
    if (!app_) return;
    observer_.reset();
    WebServiceTest::TearDown();
  }

  // Runs xdotool on the virtual display and waits for it.
  static void xdotool(std::vector<std::string> arguments) {
    const std::string program = test_support::find_program("xdotool");
    ASSERT_FALSE(program.empty()) << "xdotool is not installed";
    arguments.insert(arguments.begin(), program);
    test_support::ChildProcess process(arguments, {{"DISPLAY", xvfb_->display()}});
    EXPECT_EQ(process.wait(std::chrono::seconds(20)), 0);
  }

  // Moves the pointer to the middle of the view and clicks there.
  static void click(const QWidget* view) {
    const QPoint middle = view->mapToGlobal(view->rect().center());
    xdotool({"mousemove", "--sync", std::to_string(middle.x()), std::to_string(middle.y()), "click",
             "1"});
  }

  // Lets Qt take in what the display sent and the main loop run what came back from the server.
  bool pump_until(const std::function<bool()>& done) {
    return platform::ui::test_support::pump_until(loop_, done);
  }

  inline static std::unique_ptr<test_support::XvfbServer> xvfb_;
  inline static std::unique_ptr<QApplication> app_;
  test_support::RecordingAlerts alerts_;
  platform::core::NotificationObserver observer_;
  int signed_in_ = 0;
};

TEST_F(SignInScreenX11Test, TypedAddressAndPasswordSignIn) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  for (bool with_return : {false, true}) {
    SCOPED_TRACE(with_return ? "Return" : "click");
    UserSession::instance().logout_and_delete_session();
    signed_in_ = 0;
    LoggedOutViewController screen(*api_, UserSession::instance(), alerts_);
    QWidget* window = screen.view();
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(
        pump_until([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));

    click(screen.email_field());
    xdotool({"type", "--delay", "15", "ann@example.com"});
    click(screen.password_field());
    xdotool({"type", "--delay", "15", "secret1"});
    ASSERT_TRUE(pump_until([&] { return screen.password_field()->string_value() == "secret1"; }));
    EXPECT_EQ(screen.email_field()->string_value(), "ann@example.com");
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
    ASSERT_TRUE(pump_until([&] { return signed_in_ > 0; }));
    EXPECT_EQ(signed_in_, 1);
    auto user = UserSession::instance().user();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email(), "ann@example.com");
    EXPECT_EQ(user->password(), "secret1");
    EXPECT_EQ(screen.login_btn()->title(), "Signing you in...");
    window->hide();
  }
}

}  // namespace
}  // namespace quorbly
