#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/styles/stylesheets.h"
#include "app/views/menubar.h"
#include "app/views/popover_controller.h"
#include "platform/core/qt_event_loop.h"
#include "platform/core/user_defaults.h"
#include "platform/ui/key_equivalents.h"
#include "platform/ui/stand_in_window.h"
#include "tests/app/views/closed_service_port.h"
#include "tests/app/views/recording_states.h"
#include "tests/app/views/test_screen_services.h"
#include "tests/support/child_process.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/status_notifier/status_notifier_test_host.h"
#include "tests/support/x11_tray.h"
#include "tests/support/x11_window_manager.h"
#include "tests/support/x11_window_state.h"
#include "tests/support/xvfb_server.h"

namespace quorbly {
namespace {

using platform::ui::StatusItem;
using quorbly::test_support::ChildProcess;
using quorbly::test_support::StatusNotifierTestHost;

// Clicks toggle the popover, as the application delegate does.
class TogglingDelegate final : public ClickDelegate {
 public:
  void app_clicked() override {
    ++clicks;
    popover->toggle();
  }
  PopoverController* popover = nullptr;
  int clicks = 0;
};

// A maximized window of another application, which counts the clicks on its close button.
class MaximizedWindow final : public QWidget {
 public:
  MaximizedWindow() {
    setWindowTitle("Another application");
    setStyleSheet("background: #f4f4f4;");
    showMaximized();
  }
  int close_requests = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++close_requests;
    event->ignore();  // kept for the picture
  }
};

// What the display offers: a tray of each kind, a window manager, a session bus.
struct Desktop {
  bool x11_tray = false;              // trayer, on the top edge
  bool session_bus = false;           // a private session bus
  bool status_notifier_host = false;  // a StatusNotifierWatcher with a host on that bus
  bool window_manager = false;        // openbox
  // The X11 tray's panel at the bottom instead of the top, and reserving its edge of the screen
  // (a strut), which the window manager leaves out of the work area.
  bool tray_at_bottom = false;
  bool tray_reserves_edge = false;
  int scale = 1;  // a dense screen: 1024 x 768 points of `scale` x `scale` pixels
};

// One process per test (CTest runs them so): a fresh Xvfb display with what the test asks for,
// and the Qt application on that display.
class TrayTest : public ::testing::Test {
 protected:
  void start(Desktop desktop) {
    folder_ = quorbly::test_support::make_temp_dir("tray");
    xvfb_ = std::make_unique<quorbly::test_support::XvfbServer>(1024 * desktop.scale,
                                                                768 * desktop.scale);
    ASSERT_TRUE(xvfb_->is_ready());
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_SCALE_FACTOR", std::to_string(desktop.scale).c_str(), 1);
    if (desktop.window_manager) {
      window_manager_ = std::make_unique<quorbly::test_support::X11WindowManager>(xvfb_->display());
      ASSERT_TRUE(window_manager_->is_ready()) << window_manager_->error();
    }
    if (desktop.session_bus || desktop.status_notifier_host) {
      bus_ = quorbly::test_support::PrivateSessionBus(folder_, {});
      ASSERT_TRUE(bus_.error().empty()) << bus_.error();
      ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no status-notifier host
    }
    if (desktop.status_notifier_host) start_status_notifier_host();
    if (desktop.x11_tray) start_trayer(desktop.tray_at_bottom, desktop.tray_reserves_edge);
    static int argc = 1;
    static char name[] = "app_tray_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationDisplayName("Quorbly");
    QApplication::setQuitOnLastWindowClosed(false);
    loop_ = std::make_unique<platform::core::QtEventLoop>();
    register_stylesheets();
    // The sign-in screen's web service client watches its host: a closed port on loopback.
    quorbly::test_support::use_closed_service_port();
    defaults_ = std::make_unique<platform::core::UserDefaults>(folder_ / "defaults.json",
                                                               "com.example.Test");
    api_ = std::make_unique<WebAPI>(session_);
    screens_.emplace(*api_, session_);
    popover_ = std::make_unique<PopoverController>(
        PopoverController::Sources{[] { return std::string("logged_out"); }, [] { return true; },
                                   [this] { return menubar_.get(); }},
        screens_->services());
    delegate_.popover = popover_.get();
    recording_ = std::make_unique<test_support::RecordingMachine>();
    make_menubar();
  }

  void make_menubar() {
    menubar_ = std::make_unique<Menubar>(delegate_, *recording_, nullptr, defaults_.get());
  }

  void start_status_notifier_host(bool with_host = true) {
    host_ = std::make_unique<StatusNotifierTestHost>(bus_.address(), folder_ / "host", with_host);
    ASSERT_TRUE(host_->is_ready()) << host_->error();
  }

  // Asked of the X server: the application must not look for a tray before the item does.
  void start_trayer(bool at_bottom = false, bool reserves_edge = false) {
    const std::string trayer = quorbly::test_support::find_program("trayer");
    ASSERT_FALSE(trayer.empty()) << "trayer is not installed";
    trayer_ = ChildProcess(
        {trayer, "--edge", at_bottom ? "bottom" : "top", "--align", "right", "--widthtype",
         "request", "--height", std::to_string(kTrayHeight), "--SetDockType", "true",
         "--SetPartialStrut", reserves_edge ? "true" : "false", "--expand", "true"},
        {{"DISPLAY", xvfb_->display()}});
    ASSERT_TRUE(quorbly::test_support::wait_until([&] {
      return quorbly::test_support::has_x11_tray(xvfb_->display());
    })) << "trayer did not take the tray";
  }

  void TearDown() override {
    // What other threads asked of the main loop (the service's reachability notice) runs first.
    if (app_) settle();
    menubar_.reset();
    popover_.reset();
    recording_.reset();
    screens_.reset();
    api_.reset();
    loop_.reset();
    app_.reset();
    host_.reset();
    trayer_.stop();
    window_manager_.reset();
    bus_.stop();
    Config::restore_build_settings();
  }

  static constexpr int kTrayHeight = 32;

  StatusItem& item() { return menubar_->status_item(); }

  bool wait_for(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return quorbly::test_support::wait_until(
        [&] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
          return done();
        },
        timeout);
  }
  void settle() {
    wait_for([] { return false; }, std::chrono::milliseconds(300));
  }

  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), quorbly::test_support::find_program("xdotool"));
    ChildProcess process(arguments, {{"DISPLAY", xvfb_->display()}});
    ASSERT_TRUE(wait_for([&] { return !process.running(); }));
  }
  // A press and release of the left button at a point of the screen, through the X server.
  void click_at(QPoint point) {
    xdotool({"mousemove", std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
  }

  // The item's place once the tray (or the window manager) has settled it. A stand-in window
  // on a desktop without a window manager stays where it was mapped, at the origin.
  QRect item_geometry() {
    QRect geometry;
    wait_for([&] {
      geometry = item().geometry();
      if (!geometry.isValid() || geometry.isEmpty()) return false;
      if (QWidget* stand_in = item().fallback_window()) {
        return stand_in->windowHandle() && stand_in->windowHandle()->isExposed() &&
               (!window_manager_ || geometry.topLeft() != QPoint(0, 0));
      }
      return geometry.topLeft() != QPoint(0, 0);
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

  bool popover_shown() {
    return popover_->displaying() && popover_->popover().windowHandle() &&
           popover_->popover().windowHandle()->isExposed();
  }

  // A click on the item opens the popover under it; a second click closes it.
  void click_open_and_close(const std::string& name) {
    const QRect item = item_geometry();
    ASSERT_FALSE(item.isEmpty());
    const int clicks = delegate_.clicks;
    click_at(item.center());
    ASSERT_TRUE(wait_for([&] { return popover_->displaying(); }))
        << "the item took " << delegate_.clicks - clicks << " click(s) at " << item.center().x()
        << "," << item.center().y();
    const QRect shown = popover_->popover().frameGeometry();
    EXPECT_EQ(shown.top(), item.bottom() + 1);
    EXPECT_LE(shown.left(), item.center().x());
    EXPECT_GE(shown.right(), std::min(item.center().x(), 1023));
    EXPECT_EQ(shown.size(), popover_->content_view_controller()->view()->size());
    settle();  // painted for the picture
    screenshot(name + "_open");
    click_at(item.center());
    ASSERT_TRUE(wait_for([&] { return !popover_->displaying(); }));
    // The click that closed it did not open it again.
    settle();
    EXPECT_FALSE(popover_->displaying());
    screenshot(name + "_closed");
    click_at(item.center());
    EXPECT_TRUE(wait_for([&] { return popover_->displaying(); }));
    popover_->close();
  }

  // Waits until the host has read the item `reads` times or more; its last report.
  QJsonObject host_report(int reads = 1) {
    std::optional<QJsonObject> report;
    wait_for([&] {
      report = host_->item();
      return report && (*report)["reads"].toInt() >= reads;
    });
    return report.value_or(QJsonObject());
  }

  std::filesystem::path folder_;
  std::unique_ptr<quorbly::test_support::XvfbServer> xvfb_;
  std::unique_ptr<quorbly::test_support::X11WindowManager> window_manager_;
  quorbly::test_support::PrivateSessionBus bus_;
  std::unique_ptr<StatusNotifierTestHost> host_;
  ChildProcess trayer_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<platform::core::QtEventLoop> loop_;
  std::unique_ptr<platform::core::UserDefaults> defaults_;
  TogglingDelegate delegate_;
  std::unique_ptr<test_support::RecordingMachine> recording_;
  UserSession session_{platform::core::UserDefaults::standard()};
  std::unique_ptr<WebAPI> api_;
  std::optional<test_support::TestScreenServices> screens_;
  std::unique_ptr<PopoverController> popover_;
  std::unique_ptr<Menubar> menubar_;
};

TEST_F(TrayTest, ClickOnTheTrayIconOpensThePopoverUnderItAndASecondClickClosesIt) {
  start({.x11_tray = true});
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::tray; }));
  EXPECT_EQ(item().fallback_window(), nullptr);
  click_open_and_close("tray_with_trayer");
}

TEST_F(TrayTest, WithoutATrayTheStandInWindowTakesTheClick) {
  start({});
  ASSERT_EQ(item().place(), StatusItem::Place::stand_in);
  QWidget* window = item().fallback_window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for([&] { return window->isVisible(); }));
  click_open_and_close("tray_fallback_window");
}

TEST_F(TrayTest, ATrayThatAppearsLaterTakesTheItemOver) {
  start({});
  ASSERT_FALSE(item().in_tray());
  start_trayer();
  ASSERT_TRUE(wait_for([&] { return item().in_tray(); }, std::chrono::seconds(15)));
  EXPECT_EQ(item().fallback_window(), nullptr);
  click_open_and_close("tray_taken_over");
}

TEST_F(TrayTest, ATrayThatGoesAwayHandsTheItemToTheStandInAndTakesItBackWhenItReturns) {
  start({.x11_tray = true});
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::tray; }));

  trayer_.stop();
  ASSERT_TRUE(wait_for([&] {
    QWidget* window = item().fallback_window();
    return item().place() == StatusItem::Place::stand_in && window && window->isVisible();
  }));
  click_open_and_close("tray_gone_stand_in");

  start_trayer();
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::tray; }));
  EXPECT_EQ(item().fallback_window(), nullptr);
  click_open_and_close("tray_back");
}

// On a desktop without a tray the item's window is one the window manager manages like any
// other: titled, in the task list, never above other windows; so the close button of a maximized
// window, at the top-right corner, closes that window and does not open the popover.
TEST_F(TrayTest, TheStandInIsAManagedWindowThatCoversNoOtherWindowsControls) {
  start({.window_manager = true});
  ASSERT_EQ(item().place(), StatusItem::Place::stand_in);
  QWidget* stand_in = item().fallback_window();
  ASSERT_TRUE(wait_for([&] {
    return stand_in->isVisible() &&
           quorbly::test_support::X11WindowState::of(xvfb_->display(), stand_in->winId()).managed;
  }));
  const auto state = quorbly::test_support::X11WindowState::of(xvfb_->display(), stand_in->winId());
  EXPECT_EQ(state.title, "Quorbly");
  // Wide enough for the whole name in the window manager's title bar beside its buttons (fit to
  // its own picture alone, the bar showed "Quo").
  EXPECT_GE(stand_in->frameGeometry().width(), 150);
  settle();
  screenshot("tray_stand_in_title");
  EXPECT_FALSE(state.has_state("_NET_WM_STATE_ABOVE"));
  EXPECT_FALSE(state.has_state("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(state.has_state("_NET_WM_STATE_STAYS_ON_TOP"));
  for (const std::string& type : state.types)
    EXPECT_EQ(type, "_NET_WM_WINDOW_TYPE_NORMAL");

  MaximizedWindow other;
  ASSERT_TRUE(wait_for([&] {
    return other.isVisible() && other.frameGeometry().width() == 1024 &&
           other.geometry().top() > other.frameGeometry().top();
  }));
  settle();
  // The close button: the right end of the title bar, as high as the bar is.
  const int title_bar = other.geometry().top() - other.frameGeometry().top();
  const QPoint close_button(other.frameGeometry().right() - title_bar / 2,
                            other.frameGeometry().top() + title_bar / 2);
  screenshot("tray_stand_in_beside_a_maximized_window");
  click_at(close_button);
  EXPECT_TRUE(wait_for([&] { return other.close_requests == 1; }));
  settle();
  EXPECT_FALSE(popover_->displaying());
}

// The user drags the window by its title bar to the top of the screen, where the popover opens
// under it; the next run puts the window back there.
TEST_F(TrayTest, TheStandInComesBackWhereTheUserLeftItAndOpensThePopoverThere) {
  start({.window_manager = true});
  QWidget* stand_in = item().fallback_window();
  ASSERT_TRUE(stand_in);
  ASSERT_TRUE(wait_for([&] {
    return stand_in->isVisible() && stand_in->geometry().top() > stand_in->frameGeometry().top();
  }));
  settle();

  const QRect frame = stand_in->frameGeometry();
  // Past the window menu's icon at the title bar's left end.
  const QPoint title(frame.left() + 36, (frame.top() + stand_in->geometry().top()) / 2);
  const QPoint target(112, 40);
  xdotool({"mousemove", "--sync", std::to_string(title.x()), std::to_string(title.y()), "mousedown",
           "1"});
  for (int step = 1; step <= 4; ++step) {
    const QPoint to = title + (target - title) * step / 4;
    xdotool({"mousemove", "--sync", std::to_string(to.x()), std::to_string(to.y())});
  }
  xdotool({"mouseup", "1"});
  const QPoint left_at = frame.topLeft() + (target - title);
  ASSERT_TRUE(wait_for([&] { return stand_in->frameGeometry().topLeft() == left_at; }))
      << "the window is at " << stand_in->frameGeometry().x() << ", "
      << stand_in->frameGeometry().y() << ", not " << left_at.x() << ", " << left_at.y();
  ASSERT_TRUE(wait_for([&] {
    return defaults_->read_setting(platform::ui::StandInWindow::kOriginSetting) ==
           platform::core::SettingValue(
               std::vector<double>{double(left_at.x()), double(left_at.y())});
  }));
  click_open_and_close("tray_stand_in_moved");

  // The next run.
  menubar_.reset();
  settle();
  make_menubar();
  stand_in = item().fallback_window();
  ASSERT_TRUE(stand_in);
  EXPECT_TRUE(wait_for([&] {
    return stand_in->isVisible() && stand_in->frameGeometry().topLeft() == left_at;
  })) << "the window is at "
      << stand_in->frameGeometry().x() << ", " << stand_in->frameGeometry().y();
  screenshot("tray_stand_in_back_where_it_was_left");
}

TEST_F(TrayTest, AFramelessWindowTakesTheKeyboardWhenClickedAndCtrlAGoesToItsField) {
  start({});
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
  settle();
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

// With a StatusNotifierItem host on the session bus the item registers with its watcher, the
// host reads what it shows, and the host's click places the popover: under the click on a panel
// at the top, above it on a panel at the bottom; a second click closes it.
TEST_F(TrayTest, AStatusNotifierHostShowsTheItemAndPlacesThePopoverWhereItWasClicked) {
  start({.status_notifier_host = true});
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::status_notifier; }));
  EXPECT_EQ(item().fallback_window(), nullptr);
  const QJsonObject report = host_report();
  EXPECT_EQ(report["service"].toString(), item().status_notifier_service());
  EXPECT_EQ(report["Category"].toString(), "ApplicationStatus");
  EXPECT_EQ(report["Id"].toString(), "app_tray_tests");
  EXPECT_EQ(report["Title"].toString(), "Quorbly");
  EXPECT_EQ(report["ToolTipTitle"].toString(), "Quorbly");
  EXPECT_EQ(report["Status"].toString(), "Active");
  EXPECT_EQ(report["IconName"].toString(), "");
  EXPECT_FALSE(report["ItemIsMenu"].toBool());
  EXPECT_EQ(report["IconPixmapCount"].toInt(), 1);
  // The host decodes the very picture the item drew.
  const QImage drawn =
      menubar_->status_item_view().drawn_icon().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(host_->icon().convertToFormat(QImage::Format_ARGB32), drawn);

  // A light desktop, on which the popover's edge has to show.
  QWidget desktop;
  desktop.setStyleSheet("background: #f7f7f7;");
  desktop.setGeometry(0, 0, 1024, 768);
  desktop.show();
  ASSERT_TRUE(wait_for([&] { return desktop.isVisible(); }));

  struct Click {
    const char* panel;
    QPoint at;
  };
  for (const Click& click : {Click{"top", QPoint(700, 12)}, Click{"bottom", QPoint(300, 755)}}) {
    SCOPED_TRACE(click.panel);
    host_->activate(click.at);
    ASSERT_TRUE(wait_for([&] { return popover_shown(); }))
        << "displaying: " << popover_->displaying() << ", at "
        << popover_->popover().frameGeometry().y();
    const QRect shown = popover_->popover().frameGeometry();
    EXPECT_EQ(shown.size(), popover_->content_view_controller()->view()->size());
    EXPECT_EQ(shown.left(), click.at.x() - shown.width() / 2);
    // No panel is known here (no work area): the click is taken for the middle of its panel,
    // and the popover goes beyond the panel's far side.
    if (std::string(click.panel) == "top") {
      EXPECT_EQ(shown.top(), 2 * click.at.y() + 1);
    } else {
      EXPECT_EQ(shown.bottom(), 767 - 2 * (767 - click.at.y()) - 1);
    }
    settle();
    screenshot(std::string("tray_status_notifier_popover_") + click.panel);
    host_->activate(click.at);
    ASSERT_TRUE(wait_for([&] { return !popover_->displaying(); }));
    // The application hears that it is no longer active a little later, which closes any popup.
    settle();
  }
}

// On a screen scaled twice, the host's click at pixel (1400, 24) is point (700, 12).
TEST_F(TrayTest, TheHostsClickPositionIsInTheScreensPixels) {
  start({.status_notifier_host = true, .scale = 2});
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::status_notifier; }));
  host_->activate(QPoint(1400, 24));
  ASSERT_TRUE(wait_for([&] { return popover_shown(); }));
  const QRect shown = popover_->popover().frameGeometry();
  EXPECT_EQ(shown.left(), 700 - shown.width() / 2);
  EXPECT_EQ(shown.top(), 25);  // beyond a panel taken to be twice as thick as the click is low
}

// A panel that reserves its edge of the screen (a strut): the window manager leaves it out of
// the work area, and the popover goes beside it, not on it: under an X11 tray's icon on a bottom
// panel, and under a host's click on a panel at the top.
TEST_F(TrayTest, ThePopoverKeepsOffAPanelThatReservesItsEdge) {
  start({.x11_tray = true,
         .window_manager = true,
         .tray_at_bottom = true,
         .tray_reserves_edge = true});
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::tray; }));
  ASSERT_TRUE(wait_for([] {
    return QGuiApplication::primaryScreen()->availableGeometry().bottom() == 767 - kTrayHeight;
  })) << "the window manager left the panel in the work area";
  const QRect icon = item_geometry();
  ASSERT_FALSE(icon.isEmpty());
  click_at(icon.center());
  ASSERT_TRUE(wait_for([&] { return popover_shown(); }));
  const QRect shown = popover_->popover().frameGeometry();
  EXPECT_EQ(shown.bottom(), 767 - kTrayHeight);
  EXPECT_LT(shown.bottom(), icon.top());
  settle();
  screenshot("tray_popover_above_a_bottom_panel");
  popover_->close();
  ASSERT_TRUE(wait_for([&] { return !popover_->displaying(); }));
}

TEST_F(TrayTest, ThePopoverKeepsOffAHostsPanelThatReservesItsEdge) {
  // trayer stands for the host's panel: its strut is what the window manager sees.
  start({.x11_tray = true,
         .status_notifier_host = true,
         .window_manager = true,
         .tray_reserves_edge = true});
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::status_notifier; }));
  ASSERT_TRUE(wait_for([] {
    return QGuiApplication::primaryScreen()->availableGeometry().top() == kTrayHeight;
  })) << "the window manager left the panel in the work area";
  // A click low on the panel: taken for its middle, it would put the popover under y = 56.
  host_->activate(QPoint(700, 28));
  ASSERT_TRUE(wait_for([&] { return popover_shown(); }));
  EXPECT_EQ(popover_->popover().frameGeometry().top(), kTrayHeight);
  settle();
  screenshot("tray_status_notifier_popover_under_a_reserved_top_panel");
  host_->activate(QPoint(700, 28));
  ASSERT_TRUE(wait_for([&] { return !popover_->displaying(); }));
}

// The icon's picture (recording, unreachable at 40 %) reaches the host through NewIcon.
TEST_F(TrayTest, TheHostRedrawsTheIconWhenTheItemSaysItChanged) {
  start({.status_notifier_host = true});
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::status_notifier; }));
  // The screens' web service client finds its closed port first, which dims the icon; the test
  // starts from the icon of a reachable service.
  settle();
  menubar_->status_item_view().toggle_internet_connection(true);
  menubar_->status_item_view().display();
  host_report(host_report()["reads"].toInt() + 1);
  const int first_reads = host_report()["reads"].toInt();
  auto most_alpha = [](const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
  };
  const int full = most_alpha(host_->icon());
  ASSERT_GT(full, 200);

  menubar_->status_item_view().toggle_internet_connection(false);
  menubar_->status_item_view().display();
  host_report(first_reads + 1);
  EXPECT_NEAR(most_alpha(host_->icon()), full * 0.4, 3);

  menubar_->status_item_view().toggle_internet_connection(true);
  menubar_->toggle_recording(true);
  host_report(first_reads + 2);
  EXPECT_EQ(most_alpha(host_->icon()), full);
  EXPECT_EQ(
      host_->icon().convertToFormat(QImage::Format_ARGB32),
      menubar_->status_item_view().drawn_icon().toImage().convertToFormat(QImage::Format_ARGB32));
}

// The panel quits: the item goes to the X11 tray when there is one, else to its own window; the
// popover opens from there.
struct WatcherGoesCase {
  const char* name;
  bool x11_tray;
  StatusItem::Place then;
};

void PrintTo(const WatcherGoesCase& c, std::ostream* out) {
  *out << c.name;
}

class TrayWhenTheWatcherGoes : public TrayTest,
                               public ::testing::WithParamInterface<WatcherGoesCase> {};

TEST_P(TrayWhenTheWatcherGoes, TheItemMovesOnAndStillOpensThePopover) {
  start({.x11_tray = GetParam().x11_tray, .status_notifier_host = true});
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::status_notifier; }));
  ASSERT_TRUE(host_report().contains("service"));
  host_->stop();
  ASSERT_TRUE(
      wait_for([&] { return item().place() == GetParam().then; }, std::chrono::seconds(15)));
  if (GetParam().then == StatusItem::Place::tray) {
    EXPECT_TRUE(wait_for([&] {
      return quorbly::test_support::shows_docked_tray_icon(xvfb_->display(), "app_tray_tests");
    }));
  } else {
    ASSERT_TRUE(item().fallback_window());
  }
  click_open_and_close(std::string("tray_after_the_watcher_went_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayWhenTheWatcherGoes,
    ::testing::Values(WatcherGoesCase{"to_the_x11_tray", true, StatusItem::Place::tray},
                      WatcherGoesCase{"to_its_own_window", false, StatusItem::Place::stand_in}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A panel that starts after the application takes the item from its own window.
TEST_F(TrayTest, AWatcherThatComesLaterTakesTheItem) {
  start({.session_bus = true});
  ASSERT_EQ(item().place(), StatusItem::Place::stand_in);
  start_status_notifier_host();
  ASSERT_TRUE(wait_for([&] { return item().place() == StatusItem::Place::status_notifier; }));
  EXPECT_EQ(item().fallback_window(), nullptr);
  EXPECT_EQ(host_report()["service"].toString(), item().status_notifier_service());
  host_->activate(QPoint(500, 10));
  EXPECT_TRUE(wait_for([&] { return popover_shown(); }));
}

// A watcher whose panel is not running shows nothing: the item keeps a window of its own.
TEST_F(TrayTest, AWatcherWithoutAHostIsNotUsed) {
  start({.session_bus = true});
  start_status_notifier_host(false);
  menubar_.reset();
  make_menubar();
  ASSERT_TRUE(wait_for([&] { return item().place() != StatusItem::Place::none; }));
  settle();
  EXPECT_EQ(item().place(), StatusItem::Place::stand_in);
  EXPECT_FALSE(host_->item().has_value());
}

}  // namespace
}  // namespace quorbly
