#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPoint>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/xvfb_server.h"

namespace quorbly::test_support {

// The main loop of a test that needs nothing else.
struct WithMainLoop : ::testing::Test {
  platform::core::TestEventLoop loop_;
};

// Screens in windows on a virtual X11 display, driven with xdotool as a person would. `Base` is
// the fixture the tests also need (a plain test, or one with the development server); its main
// loop is `loop_`.
template <class Base>
class X11ScreenTest : public Base {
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
  static bool has_display() { return app_ != nullptr; }

  // Runs xdotool on the virtual display and waits for it.
  static void xdotool(std::vector<std::string> arguments) {
    const std::string program = find_program("xdotool");
    ASSERT_FALSE(program.empty()) << "xdotool is not installed";
    arguments.insert(arguments.begin(), program);
    ChildProcess process(arguments, {{"DISPLAY", xvfb_->display()}});
    EXPECT_EQ(process.wait(std::chrono::seconds(20)), 0);
  }
  static void move_to(const QPoint& point) {
    xdotool({"mousemove", "--sync", std::to_string(point.x()), std::to_string(point.y())});
  }
  // Moves the pointer to the point (global coordinates) and clicks there `clicks` times.
  static void click_at(const QPoint& point, int clicks = 1) {
    xdotool({"mousemove", "--sync", std::to_string(point.x()), std::to_string(point.y()), "click",
             "--repeat", std::to_string(clicks), "--delay", "30", "1"});
  }
  // Moves the pointer to the middle of the view and clicks there.
  static void click(const QWidget* view) { click_at(view->mapToGlobal(view->rect().center())); }

  // Lets Qt take in what the display sent and the main loop run what came back.
  bool pump_until(const std::function<bool()>& done) {
    for (int round = 0; round < 2000; ++round) {
      QCoreApplication::processEvents();
      if (done()) return true;
      this->loop_.run_until(done, std::chrono::milliseconds(10));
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

}  // namespace quorbly::test_support
