#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "platform/ui/pop_up_button.h"
#include "platform/ui/popover_window.h"
#include "platform/ui/qt_alert_presenter.h"
#include "tests/app/views/alert_watch.h"
#include "tests/app/views/x11_screen_test.h"
#include "tests/support/child_process.h"

namespace quorbly {
namespace {

using platform::ui::PopoverWindow;

// The popover on a virtual X11 display with another application beside it, meeting what comes
// over it: an alert raised from its screen, a pop-up list inside it, and the keyboard focus
// moving away as it is shown. Typed into and answered with xdotool, as a person would.
class PopoverOnTopX11Test : public test_support::X11ScreenTest<test_support::WithMainLoop> {
 protected:
  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "no virtual display (Xvfb)";
    content_->resize(330, 200);
    content_->setStyleSheet("background: #fafafa;");
    field_ = new QLineEdit(content_.get());
    field_->setGeometry(10, 10, 200, 30);
    list_ = new platform::ui::PopUpButton(content_.get());
    list_->setGeometry(10, 60, 200, 30);
    list_->add_item("Built-in Microphone");
    list_->add_item("No audio");
    popover_->set_content(content_.get());
  }
  void TearDown() override {
    if (!has_display()) return;
    popover_->hide();
  }

  bool show_popover() {
    popover_->show_relative_to(kAnchor);
    return pump_until([&] { return popover_->isVisible() && popover_->isActiveWindow(); });
  }

  // Another application's window, which has the keyboard until the popover opens.
  void start_other_application() {
    other_ = test_support::ChildProcess(
        {test_support::find_program("xmessage"), "-geometry", "240x80+20+420", "Another one"},
        {{"DISPLAY", xvfb_->display()}});
    ASSERT_TRUE(pump_until([&] { return window_exists("xmessage"); }));
  }
  bool window_exists(const std::string& name) {
    test_support::ChildProcess search(
        {test_support::find_program("xdotool"), "search", "--class", name},
        {{"DISPLAY", xvfb_->display()}});
    return search.wait(std::chrono::seconds(10)) == 0;
  }

  void screenshot(const std::string& name) {
    int rounds = 30;  // painted for the picture
    pump_until([&] { return --rounds <= 0; });
    auto folder = std::filesystem::path(QUORBLY_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + ".png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()));
    std::cout << "screenshot: " << file.string() << "\n";
  }

  static constexpr QRect kAnchor{600, 0, 20, 20};
  std::unique_ptr<PopoverWindow> popover_ = std::make_unique<PopoverWindow>();
  std::unique_ptr<QWidget> content_ = std::make_unique<QWidget>();
  QLineEdit* field_ = nullptr;
  platform::ui::PopUpButton* list_ = nullptr;
  test_support::ChildProcess other_;
  test_support::AlertWatch alert_watch_;
  platform::ui::QtAlertPresenter alerts_;
};

// An alert raised from the popover's screen: the popover steps aside while it is up and comes
// back where it was with what was typed, still taking the keys.
TEST_F(PopoverOnTopX11Test, AfterAnAlertThePopoverComesBackAsItWas) {
  ASSERT_TRUE(show_popover());
  const QRect placed = popover_->geometry();
  click(field_);
  xdotool({"type", "--delay", "15", "ann@"});
  ASSERT_TRUE(pump_until([&] { return field_->text() == "ann@"; }));

  bool popover_shown_under_alert = true;
  alert_watch_.once_shown([&](QMessageBox&) {
    popover_shown_under_alert = popover_->isVisible();
    screenshot("popover_alert_up");
    xdotool({"key", "Return"});
  });
  EXPECT_EQ(alerts_.run_modal({"The e-mail was not sent",
                               "\"ann@\" is not an e-mail address.",
                               platform::core::AlertStyle::warning,
                               {"OK"}}),
            0u);
  EXPECT_FALSE(popover_shown_under_alert);
  ASSERT_TRUE(pump_until([&] { return popover_->isVisible() && popover_->isActiveWindow(); }));
  EXPECT_EQ(popover_->geometry(), placed);
  xdotool({"type", "--delay", "15", "x.org"});
  ASSERT_TRUE(pump_until([&] { return field_->text() == "ann@x.org"; }));
  screenshot("popover_alert_answered");
}

// Closed while the alert is up (the interface moved on), it stays closed.
TEST_F(PopoverOnTopX11Test, APopoverClosedWhileTheAlertIsUpStaysClosed) {
  ASSERT_TRUE(show_popover());
  alert_watch_.once_shown([&](QMessageBox&) {
    popover_->hide();
    xdotool({"key", "Return"});
  });
  alerts_.run_modal({"Time's up", "", platform::core::AlertStyle::warning, {}});
  pump_until([] { return true; });
  EXPECT_FALSE(popover_->isVisible());
  EXPECT_FALSE(popover_->stepped_aside());
}

// Escape closes only the innermost thing: the open list, then the popover.
TEST_F(PopoverOnTopX11Test, EscapeClosesTheListFirstAndThenThePopover) {
  ASSERT_TRUE(show_popover());
  click(list_);
  ASSERT_TRUE(pump_until([&] { return list_->view()->isVisible(); }));
  screenshot("popover_list_open");
  xdotool({"key", "Escape"});
  ASSERT_TRUE(pump_until([&] { return !list_->view()->isVisible(); }));
  pump_until([] { return true; });
  EXPECT_TRUE(popover_->isVisible());
  EXPECT_EQ(list_->title_of_selected_item(), "Built-in Microphone");
  xdotool({"key", "Escape"});
  EXPECT_TRUE(pump_until([&] { return !popover_->isVisible(); }));
}

// The keyboard focus goes to another application just as the popover is shown, before it had
// it: the news that the application is no longer active comes late and does not close it; it
// keeps the keys.
TEST_F(PopoverOnTopX11Test, AFocusLostBeforeThePopoverHadItDoesNotCloseIt) {
  start_other_application();
  // The application has the keyboard in a window of its own first.
  QWidget window;
  window.setGeometry(20, 120, 300, 200);
  ASSERT_TRUE(show_window(&window));
  click(&window);
  ASSERT_TRUE(pump_until([&] { return window.isActiveWindow(); }));
  bool left = false;
  QObject listening;  // the connection ends with the test
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &listening,
                   [&](Qt::ApplicationState state) { left |= state != Qt::ApplicationActive; });

  popover_->show_relative_to(kAnchor);
  xdotool({"search", "--class", "xmessage", "windowfocus"});  // before Qt has shown the popover
  ASSERT_TRUE(pump_until([&] { return left; }));
  pump_until([] { return true; });
  EXPECT_TRUE(popover_->isVisible());
  click(field_);
  xdotool({"type", "--delay", "15", "still here"});
  EXPECT_TRUE(pump_until([&] { return field_->text() == "still here"; }));
}

}  // namespace
}  // namespace quorbly
