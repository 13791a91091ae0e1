#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/lib/auto_launch_config.h"
#include "app/lib/notifications.h"
#include "app/models/google_auth.h"
#include "app/views/popover_views/auto_signin_view_controller.h"
#include "app/views/popover_views/choose_input_view_controller.h"
#include "app/views/popover_views/idle_view_controller.h"
#include "app/views/popover_views/logged_out_view_controller.h"
#include "app/views/popover_views/no_connection_view_controller.h"
#include "app/views/popover_views/share_view_controller.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/url_opener.h"
#include "platform/ui/qt_alert_presenter.h"
#include "platform/ui/status_item.h"
#include "tests/app/delegate/launch_fixture.h"
#include "tests/app/views/alert_watch.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_browser.h"
#include "tests/support/xvfb_server.h"
#include "tools/devserver/google_stand_in.h"

namespace quorbly::test_support {
namespace {

// The whole application as a person meets it on a virtual X11 display with the `trayer` tray
// host: the delegate's status item in the tray, its popover, the screens in it, and the
// development server behind them. One process per test (CTest runs them so).
class TraySignInTest : public LaunchTest {
 protected:
  void SetUp() override {
    xvfb_ = std::make_unique<XvfbServer>(1024, 768);
    ASSERT_TRUE(xvfb_->is_ready());
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no status-notifier host: the X11 tray is used
    const std::string trayer = find_program("trayer");
    ASSERT_FALSE(trayer.empty()) << "trayer is not installed";
    trayer_ = ChildProcess({trayer, "--edge", "top", "--align", "right", "--widthtype", "request",
                            "--height", "32", "--SetDockType", "true", "--expand", "true"},
                           {{"DISPLAY", xvfb_->display()}});
    LaunchTest::SetUp();  // the application, now on the virtual display
    ASSERT_TRUE(pump_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "trayer did not take the tray";
  }

  void TearDown() override {
    LaunchTest::TearDown();
    trayer_.stop();
  }

  // Lets Qt take in what the display sent and the main loop run what came back from the server.
  bool pump_until(const std::function<bool()>& done) {
    return platform::ui::test_support::pump_until(loop_, done);
  }
  void pump_for(int rounds) {
    int left = rounds;
    pump_until([&] { return --left <= 0; });
  }

  void xdotool(std::vector<std::string> arguments) {
    const std::string program = find_program("xdotool");
    ASSERT_FALSE(program.empty()) << "xdotool is not installed";
    arguments.insert(arguments.begin(), program);
    ChildProcess process(arguments, {{"DISPLAY", xvfb_->display()}});
    // The application keeps answering the display while xdotool waits for it (--sync).
    int code = -1;
    ASSERT_TRUE(pump_until([&] {
      if (code == -1) code = process.wait(std::chrono::milliseconds(1));
      return code != -1;
    }));
    EXPECT_EQ(code, 0);
  }
  void click_at(QPoint point) {
    xdotool({"mousemove", "--sync", std::to_string(point.x()), std::to_string(point.y()), "click",
             "1"});
  }
  void click(const QWidget* view) { click_at(view->mapToGlobal(view->rect().center())); }

  // The status item's place once the tray has settled it.
  QRect tray_icon() {
    QRect geometry;
    pump_until([&] {
      geometry = delegate_->menubar()->status_item().geometry();
      return geometry.isValid() && !geometry.isEmpty() && geometry.topLeft() != QPoint(0, 0);
    });
    return geometry;
  }

  void screenshot(const std::string& name) {
    pump_for(30);  // painted for the picture
    auto folder = std::filesystem::path(QUORBLY_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    auto file = folder / (name + ".png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()));
    std::cout << "screenshot: " << file.string() << "\n";
  }

  // Clicks the tray icon and waits for the popover.
  void open_popover() {
    const QRect icon = tray_icon();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(delegate_->menubar()->status_item().in_tray());
    click_at(icon.center());
    ASSERT_TRUE(pump_until([&] {
      return popover_->displaying() && popover_->popover().windowHandle() &&
             popover_->popover().windowHandle()->isExposed();
    }));
  }

  // Ends this run of the application and forgets what it held, keeping what it stored, as
  // quitting does.
  void quit() {
    popover_.reset();
    delegate_.reset();
    recording_.reset();
    interface_state_.reset();
    session_.logout_keeping_stored_session();
    pump_for(20);
  }

  std::unique_ptr<XvfbServer> xvfb_;
  ChildProcess trayer_;
};

TEST_F(TraySignInTest, SignInThroughTheTrayAndTheNextLaunchSignsInByItself) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  launch();
  ASSERT_EQ(state(), "logged_out");

  open_popover();
  auto* screen = dynamic_cast<LoggedOutViewController*>(popover_->content_view_controller());
  ASSERT_TRUE(screen) << "the popover shows no sign-in screen";
  screenshot("tray_sign_in_screen");

  click(screen->email_field());
  xdotool({"type", "--delay", "15", "ann@example.com"});
  click(screen->password_field());
  xdotool({"type", "--delay", "15", "secret1"});
  ASSERT_TRUE(pump_until([&] { return screen->password_field()->string_value() == "secret1"; }));
  EXPECT_EQ(screen->email_field()->string_value(), "ann@example.com");
  screenshot("tray_sign_in_typed");

  click(screen->login_btn());
  ASSERT_TRUE(pump_until([&] { return state() == "idle"; }));
  ASSERT_TRUE(session_.is_logged_in());
  EXPECT_EQ(session_.user()->email(), "ann@example.com");
  auto stored = User::from_serialized(stored_session().value_or(""));
  ASSERT_TRUE(stored) << "no session in the keychain";
  EXPECT_EQ(stored->email(), "ann@example.com");
  EXPECT_EQ(stored->password(), "secret1");
  screenshot("tray_signed_in");

  quit();
  // The answer takes a moment, so the automatic sign-in screen is seen in the open popover and
  // gives way there to the signed-in screen.
  devserver::Fault slow;
  slow.kind = devserver::Fault::Kind::delay;
  slow.path = "/api/sessions/authenticate";
  slow.duration = std::chrono::milliseconds(1500);
  server_->faults().add(slow);
  launch();
  EXPECT_EQ(state(), "auto_signin");
  open_popover();
  EXPECT_TRUE(dynamic_cast<AutoSigninViewController*>(popover_->content_view_controller()));
  screenshot("tray_automatic_sign_in");
  ASSERT_TRUE(pump_until([&] { return !delegate_->is_signing_in(); }));
  EXPECT_EQ(state(), "idle");
  ASSERT_TRUE(session_.is_logged_in());
  EXPECT_EQ(session_.user()->email(), "ann@example.com");
  ASSERT_TRUE(popover_->displaying());
  pump_for(30);
  const QRect shown = popover_->popover().frameGeometry();
  const QRect icon = tray_icon();
  EXPECT_EQ(shown.top(), icon.bottom() + 1);
  EXPECT_LE(shown.left(), icon.center().x());
  EXPECT_LE(shown.right(), QGuiApplication::primaryScreen()->geometry().right());
  EXPECT_EQ(shown.size(), popover_->content_view_controller()->view()->size());
  screenshot("tray_signed_in_again");
}

// The development build counts its server as always reachable, so the host's reachability comes
// from the test here: the no-connection screen opens from the tray and gives way to the sign-in
// screen in the open popover once the host can be reached.
TEST_F(TraySignInTest, WithoutConnectionTheTrayOpensTheNoConnectionScreenUntilTheHostAnswers) {
  bool reachable = false;
  AppDelegate::Services services = this->services();
  services.popover_controller = [this, &reachable]() -> PopoverController& {
    popover_ = std::make_unique<PopoverController>(
        PopoverController::Sources{[this] { return interface_state_->state(); },
                                   [&reachable] { return reachable; },
                                   [this] { return delegate_->menubar(); }},
        screens_->services([this] { return recording_.get(); },
                           [this] { return delegate_->screencasts_controller(); }));
    return *popover_;
  };
  delegate_ = std::make_unique<AppDelegate>(services);
  delegate_->applicationDidFinishLaunching();
  ASSERT_EQ(state(), "logged_out");

  open_popover();
  EXPECT_TRUE(dynamic_cast<NoConnectionViewController*>(popover_->content_view_controller()));
  screenshot("tray_no_connection");

  reachable = true;
  platform::core::post(IntefaceStateChanged);  // as the host's watcher does
  pump_for(30);
  ASSERT_TRUE(popover_->displaying());
  EXPECT_TRUE(dynamic_cast<LoggedOutViewController*>(popover_->content_view_controller()));
  const QRect shown = popover_->popover().frameGeometry();
  EXPECT_EQ(shown.size(), popover_->content_view_controller()->view()->size());
  EXPECT_LE(shown.right(), QGuiApplication::primaryScreen()->geometry().right());
  screenshot("tray_connection_back");
}

// The web browser the application opens, as the user who approves the sign-in in it.
class BrowserOpener final : public platform::core::UrlOpener {
 public:
  explicit BrowserOpener(FakeBrowser& browser) : browser_(browser) {}
  bool open(const std::string& url) override { return browser_.open(url); }

 private:
  FakeBrowser& browser_;
};

// The development build with no Google client registration of its own, against the development
// server's Google stand-in as that server's program sets it up when given none either.
class TrayGoogleSignInTest : public TraySignInTest {
 protected:
  void install_extra_routes(devserver::DevServer& server) override {
    server.add_routes([this](httplib::Server& routes) { google_.mount(routes); });
  }
  void SetUp() override {
    TraySignInTest::SetUp();
    settings_.development_base_address = server_->base_url();
    settings_.google_client_id.clear();
    settings_.google_client_secret.clear();
    Config::use_development_server(settings_);
    Config::set_settings(settings_);
    screens_->use_browser(opener_);
  }
  void TearDown() override {
    browser_.wait();
    TraySignInTest::TearDown();
  }

  devserver::GoogleStandIn google_;
  FakeBrowser browser_;
  BrowserOpener opener_{browser_};
};

TEST_F(TrayGoogleSignInTest, SignInWithGoogleThroughTheBrowserAndTheNextLaunchSignsInByItself) {
  launch();
  ASSERT_EQ(state(), "logged_out");
  open_popover();
  auto* screen = dynamic_cast<LoggedOutViewController*>(popover_->content_view_controller());
  ASSERT_TRUE(screen) << "the popover shows no sign-in screen";

  click(screen->google_login_btn());
  ASSERT_TRUE(pump_until([&] { return state() == "idle" || !browser_.visited().empty(); }));
  ASSERT_TRUE(pump_until([&] { return state() == "idle"; }))
      << "the browser was at: "
      << (browser_.visited().empty() ? std::string("nothing") : browser_.visited().back());
  EXPECT_EQ(browser_.last_status(), 200);
  EXPECT_TRUE(session_.is_google_authenticated());
  EXPECT_EQ(session_.user()->email(), "dev.user@example.com");
  ASSERT_TRUE(stored_session()) << "no session in the keychain";
  screenshot("tray_google_signed_in");

  quit();
  launch();
  EXPECT_EQ(state(), "auto_signin");
  ASSERT_TRUE(pump_until([&] { return !delegate_->is_signing_in(); }));
  EXPECT_EQ(state(), "idle");
  EXPECT_TRUE(session_.is_google_authenticated());
  EXPECT_EQ(google_.token_requests("refresh_token"), 1);
}

// The signed-in application in the tray with the desktop's real alerts, which take the keyboard.
class TrayPopoverAlertTest : public TraySignInTest {
 protected:
  void SetUp() override {
    TraySignInTest::SetUp();
    if (HasFatalFailure()) return;
    screens_->use_alerts(desktop_alerts_);
    auto reply = server_->store().create_user("Ann", "ann@example.com", "secret1").value;
    user_id_ = reply["user_id"].get<std::int64_t>();
    // Launch on Login where the autostart folder cannot be made: a file is in its place.
    autostart_ = data_ / "config" / "autostart";
    std::filesystem::create_directories(autostart_.parent_path());
    std::ofstream(autostart_) << "in the way";
    screens_->auto_launch_config = [this]() -> AutoLaunchConfig& {
      if (!auto_launch_) auto_launch_ = make_auto_launch_config();
      return *auto_launch_;
    };
    launch();
    ASSERT_FALSE(session_.authenticated(User::from_json(reply), nullptr));
    platform::core::post(UserLoggedIn);
    ASSERT_TRUE(pump_until([&] { return state() == "idle"; }));
  }
  void TearDown() override {
    TraySignInTest::TearDown();
    auto_launch_.reset();
  }

  // Runs `answer` once an alert is on the screen, from inside its modal loop; notes whether the
  // popover was shown under it.
  void once_alert_is_shown(std::function<void()> answer) {
    alert_watch_.once_shown([this, answer](QMessageBox& box) {
      popover_under_alert_ = popover_->displaying();
      alert_text_ = box.text().toStdString();
      answer();
    });
  }

  std::unique_ptr<AutoLaunchConfig> make_auto_launch_config() {
    return std::make_unique<AutoLaunchConfig>(*defaults_, desktop_alerts_,
                                              AutoLaunchConfig::autostart_login_item(autostart_));
  }

  bool popover_shown() {
    return popover_->displaying() && popover_->popover().windowHandle()->isExposed() &&
           popover_->popover().isActiveWindow();
  }

  std::int64_t user_id_ = 0;
  std::filesystem::path autostart_;
  std::unique_ptr<AutoLaunchConfig> auto_launch_;
  platform::ui::QtAlertPresenter desktop_alerts_;
  AlertWatch alert_watch_;
  bool popover_under_alert_ = true;
  std::string alert_text_;
};

// The sharing screen's "The e-mail was not sent": the popover is out of the alert's way while
// it is up, and afterwards it is back under its icon with the sharing screen as it was typed,
// taking the keys again.
TEST_F(TrayPopoverAlertTest, AfterTheEmailNotSentAlertThePopoverComesBackAsItWas) {
  auto screencast = Screencast::from_json(
      server_->store().create_screencast(user_id_, server_->base_url()).value);
  platform::core::post(ScreencastReadyToShare, screencast);
  ASSERT_TRUE(pump_until([&] { return popover_shown(); }));
  auto* screen = dynamic_cast<ShareViewController*>(popover_->content_view_controller());
  ASSERT_TRUE(screen) << "the popover shows no sharing screen";
  const QRect placed = popover_->popover().frameGeometry();

  click(screen->subject());
  xdotool({"type", "--delay", "15", "Our plan"});
  click(screen->recipients());
  xdotool({"type", "--delay", "15", "bob@example.com, nobody"});
  ASSERT_TRUE(pump_until([&] { return screen->subject()->string_value() == "Our plan"; }));

  once_alert_is_shown([&] {
    screenshot("tray_email_not_sent_alert");
    xdotool({"key", "Return"});
  });
  click(screen->send_button());
  ASSERT_TRUE(pump_until([&] { return !alert_text_.empty() && popover_shown(); }));
  EXPECT_EQ(alert_text_, "The e-mail was not sent");
  EXPECT_FALSE(popover_under_alert_);
  EXPECT_EQ(popover_->content_view_controller(), screen);
  EXPECT_EQ(popover_->popover().frameGeometry(), placed);
  EXPECT_EQ(screen->subject()->string_value(), "Our plan");
  EXPECT_EQ(screen->recipients()->number_of_tokens(), 2);
  screenshot("tray_email_not_sent_answered");

  // The keys go to the sharing screen again: the wrong recipient is removed and the e-mail sent.
  click(screen->subject());
  xdotool({"key", "End"});
  xdotool({"type", "--delay", "15", " today"});
  ASSERT_TRUE(pump_until([&] { return screen->subject()->string_value() == "Our plan today"; }));
  click(screen->recipients()->editor());
  xdotool({"key", "BackSpace"});
  ASSERT_TRUE(pump_until([&] { return screen->recipients()->number_of_tokens() == 1; }));
  click(screen->send_button());
  EXPECT_TRUE(pump_until(
      [&] { return screen->sending_status()->string_value() == "Screencast email sent!"; }));
}

// On the input screen, Escape in the open microphone list closes the list; the popover stays
// until a second Escape.
TEST_F(TrayPopoverAlertTest, EscapeInTheMicrophoneListClosesOnlyTheList) {
  platform::core::post(ChooseInput);
  ASSERT_TRUE(pump_until([&] { return state() == "choose_input"; }));
  open_popover();
  auto* screen = dynamic_cast<ChooseInputViewController*>(popover_->content_view_controller());
  ASSERT_TRUE(screen) << "the popover shows no input screen";
  click(screen->audio_input());
  ASSERT_TRUE(pump_until([&] { return screen->audio_input()->view()->isVisible(); }));
  screenshot("tray_microphone_list_open");
  xdotool({"key", "Escape"});
  ASSERT_TRUE(pump_until([&] { return !screen->audio_input()->view()->isVisible(); }));
  pump_for(30);
  EXPECT_TRUE(popover_->displaying());
  screenshot("tray_microphone_list_closed");
  xdotool({"key", "Escape"});
  EXPECT_TRUE(pump_until([&] { return !popover_->displaying(); }));
}

// Launch on Login chosen in the settings menu while the system refuses it (the autostart folder
// is a file): an alert says why in the application's words, the popover comes back to the idle
// screen with the item's check mark off, and the next run shows it off too.
TEST_F(TrayPopoverAlertTest, LaunchOnLoginRefusedByTheSystemSaysWhyAndShowsOff) {
  open_popover();
  auto* screen = dynamic_cast<IdleViewController*>(popover_->content_view_controller());
  ASSERT_TRUE(screen) << "the popover shows no idle screen";
  QMenu* menu = screen->settings_button()->menu()->qmenu();
  QAction* item = screen->launch_on_startup_menu();
  QTimer menu_watch;
  QObject::connect(&menu_watch, &QTimer::timeout, [&] {
    if (!menu->isVisible()) return;
    menu_watch.stop();
    screenshot("tray_settings_menu_open");
    click_at(menu->mapToGlobal(menu->actionGeometry(item).center()));
  });
  menu_watch.start(50);
  once_alert_is_shown([&] {
    screenshot("tray_launch_on_login_refused");
    xdotool({"key", "Return"});
  });
  click(screen->settings_button());
  ASSERT_TRUE(pump_until([&] { return !alert_text_.empty() && popover_shown(); }));
  EXPECT_EQ(alert_text_, "Quorbly can't launch on login");
  EXPECT_FALSE(popover_under_alert_);
  EXPECT_EQ(popover_->content_view_controller(), screen);
  EXPECT_FALSE(platform::ui::Menu::state(item));
  EXPECT_FALSE(std::filesystem::exists(autostart_ / "com.quorbly.Quorbly-app-launcher.desktop"));
  screenshot("tray_launch_on_login_popover_back");

  // The next run reads what the system does.
  auto_launch_ = make_auto_launch_config();
  EXPECT_FALSE(auto_launch_->launches_on_login());
}

}  // namespace
}  // namespace quorbly::test_support
