#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/api/web_service_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace quorbly::testing {

// A screen in a window on a virtual X11 display, typed into and clicked with xdotool as a person
// would, talking to the development server.
class X11ScreenTest : public WebServiceTest {
 public:
  static void SetUpTestSuite() {
    xvfb_ = std::make_unique<XvfbServer>(640, 600);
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
  }
  void TearDown() override {
    if (!app_) return;
    WebServiceTest::TearDown();
  }

  // Runs xdotool on the virtual display and waits for it.
  static void xdotool(std::vector<std::string> arguments) {
    const std::string program = find_program("xdotool");
    ASSERT_FALSE(program.empty()) << "xdotool is not installed";
    arguments.insert(arguments.begin(), program);
    ChildProcess process(arguments, {{"DISPLAY", xvfb_->display()}});
    EXPECT_EQ(process.wait(std::chrono::seconds(20)), 0);
  }

  // Moves the pointer to the point (global coordinates) and clicks there `clicks` times.
  static void click_at(const QPoint& point, int clicks = 1) {
    xdotool({"mousemove", "--sync", std::to_string(point.x()), std::to_string(point.y()), "click",
             "--repeat", std::to_string(clicks), "--delay", "30", "1"});
  }
  // Clicks the middle of the view.
  static void click(const QWidget* view) { click_at(view->mapToGlobal(view->rect().center())); }

  // Lets Qt take in what the display sent and the main loop run what came back from the server.
  bool pump_until(const std::function<bool()>& done) {
    for (int round = 0; round < 2000; ++round) {
      QCoreApplication::processEvents();
      if (done()) return true;
      loop_.run_until(done, std::chrono::milliseconds(10));
      if (done()) return true;
    }
    return false;
  }

  // Shows the view as a window at the display's top left, once it is exposed.
  bool show_window(QWidget* window) {
    window->move(0, 0);
    window->show();
    return pump_until([&] { return window->isVisible() && window->windowHandle()->isExposed(); });
  }

  inline static std::unique_ptr<XvfbServer> xvfb_;
  inline static std::unique_ptr<QApplication> app_;
};

}  // namespace quorbly::testing
