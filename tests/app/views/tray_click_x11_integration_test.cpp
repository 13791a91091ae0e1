#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/styles/stylesheets.h"
#include "app/views/menubar.h"
#include "app/views/popover_controller.h"
#include "platform/core/qt_event_loop.h"
#include "platform/ui/key_equivalents.h"
#include "tests/app/views/closed_service_port.h"
#include "tests/app/views/recording_states.h"
#include "tests/app/views/test_screen_services.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace quorbly {
namespace {

using quorbly::test_support::ChildProcess;

// Clicks toggle the popover, as the application delegate does.
class TogglingDelegate final : public ClickDelegate {
 public:
  void app_clicked() override { popover->toggle(); }
  PopoverController* popover = nullptr;
};

// One process per test (CTest runs them so): a fresh Xvfb display, optionally the `trayer` tray
// host on its top edge, and the Qt application on that display.
class TrayTest : public ::testing::Test {
 protected:
  void start(bool with_tray) {
    xvfb_ = std::make_unique<quorbly::test_support::XvfbServer>(1024, 768);
    ASSERT_TRUE(xvfb_->is_ready());
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no status-notifier host: the X11 tray is used
    if (with_tray) {
      const std::string trayer = quorbly::test_support::find_program("trayer");
      ASSERT_FALSE(trayer.empty()) << "trayer is not installed";
      trayer_ = ChildProcess({trayer, "--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "32", "--SetDockType", "true", "--expand", "true"},
                             {{"DISPLAY", xvfb_->display()}});
    }
    static int argc = 1;
    static char name[] = "app_tray_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    loop_ = std::make_unique<platform::core::QtEventLoop>();
    register_stylesheets();
    if (with_tray) {
      ASSERT_TRUE(wait_for([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
          << "trayer did not take the tray";
    }
    test_support::use_closed_service_port();
    api_ = std::make_unique<WebAPI>(session_);
    screens_.emplace(*api_, session_);
    popover_ = std::make_unique<PopoverController>(
        PopoverController::Sources{[] { return std::string("logged_out"); }, [] { return true; },
                                   [this] { return menubar_.get(); }},
        screens_->services());
    delegate_.popover = popover_.get();
    recording_ = std::make_unique<test_support::RecordingMachine>();
    menubar_ = std::make_unique<Menubar>(delegate_, *recording_, nullptr);
  }

  void TearDown() override {
    menubar_.reset();
    popover_.reset();
    recording_.reset();
    screens_.reset();
    api_.reset();
    Config::restore_build_settings();
    loop_.reset();
    app_.reset();
    trayer_.stop();
  }

  bool wait_for(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return quorbly::test_support::wait_until(
        [&] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
          return done();
        },
        timeout);
  }

  // A press and release of the left button at a point of the screen, through the X server.
  void click_at(QPoint point) {
    ChildProcess xdotool({quorbly::test_support::find_program("xdotool"), "mousemove",
                          std::to_string(point.x()), std::to_string(point.y()), "click", "1"},
                         {{"DISPLAY", xvfb_->display()}});
    ASSERT_TRUE(wait_for([&] { return !xdotool.running(); }));
  }

  // The item's place once the tray (or the window manager-less display) has settled it.
  QRect item_geometry() {
    QRect geometry;
    wait_for([&] {
      geometry = menubar_->status_item().geometry();
      return geometry.isValid() && !geometry.isEmpty() && geometry.topLeft() != QPoint(0, 0);
    });
    return geometry;
  }

  void screenshot(const std::string& name) {
    QCoreApplication::processEvents();
    auto folder = std::filesystem::path(QUORBLY_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString((folder / (name + ".png")).string()));
  }

  // A click on the item opens the popover under it; a second click closes it.
  void click_open_and_close(const std::string& name) {
    const QRect item = item_geometry();
    ASSERT_FALSE(item.isEmpty());
    click_at(item.center());
    ASSERT_TRUE(wait_for([&] { return popover_->displaying(); }));
    const QRect shown = popover_->popover().frameGeometry();
    EXPECT_EQ(shown.top(), item.bottom() + 1);
    EXPECT_LE(shown.left(), item.center().x());
    EXPECT_GE(shown.right(), std::min(item.center().x(), 1023));
    EXPECT_EQ(shown.size(), popover_->content_view_controller()->view()->size());
    wait_for([] { return false; }, std::chrono::milliseconds(300));  // painted for the picture
    screenshot(name + "_open");
    click_at(item.center());
    ASSERT_TRUE(wait_for([&] { return !popover_->displaying(); }));
    // The click that closed it did not open it again.
    wait_for([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(popover_->displaying());
    screenshot(name + "_closed");
    click_at(item.center());
    EXPECT_TRUE(wait_for([&] { return popover_->displaying(); }));
  }

  std::unique_ptr<quorbly::test_support::XvfbServer> xvfb_;
  ChildProcess trayer_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<platform::core::QtEventLoop> loop_;
  TogglingDelegate delegate_;
  std::unique_ptr<test_support::RecordingMachine> recording_;
  UserSession session_;
  std::unique_ptr<WebAPI> api_;
  std::optional<test_support::TestScreenServices> screens_;
  std::unique_ptr<PopoverController> popover_;
  std::unique_ptr<Menubar> menubar_;
};

TEST_F(TrayTest, ClickOnTheTrayIconOpensThePopoverUnderItAndASecondClickClosesIt) {
  start(true);
  ASSERT_TRUE(menubar_->status_item().in_tray());
  EXPECT_EQ(menubar_->status_item().fallback_window(), nullptr);
  click_open_and_close("tray_with_trayer");
}

TEST_F(TrayTest, WithoutATrayTheStandInWindowAtTheTopRightTakesTheClick) {
  start(false);
  ASSERT_FALSE(menubar_->status_item().in_tray());
  QWidget* window = menubar_->status_item().fallback_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for([&] { return window->isVisible(); }));
  const QRect item = item_geometry();
  EXPECT_EQ(item.right(), 1023);
  EXPECT_EQ(item.top(), 0);
  click_open_and_close("tray_fallback_window");
}

TEST_F(TrayTest, ATrayThatAppearsLaterTakesTheItemOver) {
  start(false);
  ASSERT_FALSE(menubar_->status_item().in_tray());
  trayer_ = ChildProcess({quorbly::test_support::find_program("trayer"), "--edge", "top", "--align",
                          "right", "--widthtype", "request", "--height", "32"},
                         {{"DISPLAY", xvfb_->display()}});
  ASSERT_TRUE(
      wait_for([&] { return menubar_->status_item().in_tray(); }, std::chrono::seconds(15)));
  EXPECT_EQ(menubar_->status_item().fallback_window(), nullptr);
  click_open_and_close("tray_taken_over");
}

TEST_F(TrayTest, AFramelessWindowTakesTheKeyboardWhenClickedAndCtrlAGoesToItsField) {
  start(false);
  platform::ui::KeyEquivalents key_equivalents;
  app_->installEventFilter(&key_equivalents);
  // One the window manager does not even see (an overlay), which gets no focus by itself.
  QWidget window(
      nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
  auto* field = new QLineEdit(&window);
  field->setGeometry(10, 10, 200, 30);
  window.setGeometry(100, 100, 220, 50);
  window.show();
  ASSERT_TRUE(wait_for([&] { return window.isVisible(); }));
  wait_for([] { return false; }, std::chrono::milliseconds(300));
  click_at(QPoint(150, 125));
  ASSERT_TRUE(wait_for([&] { return window.isActiveWindow(); }));
  ChildProcess typing(
      {quorbly::test_support::find_program("xdotool"), "type", "--delay", "20", "hello"},
      {{"DISPLAY", xvfb_->display()}});
  ASSERT_TRUE(wait_for([&] { return field->text() == "hello"; }));
  ChildProcess select({quorbly::test_support::find_program("xdotool"), "key", "ctrl+a"},
                      {{"DISPLAY", xvfb_->display()}});
  EXPECT_TRUE(wait_for([&] { return field->selectedText() == "hello"; }));
  screenshot("frameless_window_with_selection");
}

}  // namespace
}  // namespace quorbly
