// A person's recording from the tray on a real X11 display (Xvfb with the trayer tray host),
// clicked with xdotool, against the development server with the real capture: the input choice
// screen, an area dragged out over the dimmed screen, the waiting and recording screens, Stop,
// and the screencast uploaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/controllers/interface_state.h"
#include "app/controllers/recording_controller.h"
#include "app/lib/config.h"
#include "app/lib/notifications.h"
#include "app/lib/screen_area_selector.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "app/styles/stylesheets.h"
#include "app/views/menubar.h"
#include "app/views/popover_controller.h"
#include "app/views/popover_views/choose_input_view_controller.h"
#include "app/views/popover_views/recording_view_controller.h"
#include "app/views/popover_views/waiting_view_controller.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/notification_center.h"
#include "platform/core/qt_event_loop.h"
#include "platform/core/system_sleep.h"
#include "platform/core/user_defaults.h"
#include "platform/mail/linked_mail_module.h"
#include "platform/media/capture_backend.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/linked_media_module.h"
#include "platform/media/x11_pulse_source_factory.h"
#include "platform/net/linked_loopback_module.h"
#include "tests/app/controllers/controller_fakes.h"
#include "tests/app/views/recording_sounds.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/net/memory_keychain.h"
#include "tests/support/pulse_audio_server.h"
#include "tests/support/xvfb_server.h"
#include "tools/devserver/dev_server.h"

namespace quorbly {
namespace {

using quorbly::test_support::ChildProcess;

// Counts the alerts shown and keeps the latest one's message and informative text, joined by a
// space, which failing assertions print; every alert is answered with the first button, index 0.
struct CountingAlerts final : platform::core::AlertPresenter {
  int shown = 0;
  std::string last;
  std::size_t run_modal(const platform::core::Alert& alert) override {
    last = alert.message + " " + alert.informative_text;
    ++shown;
    return 0;
  }
};

// A machine that never sleeps during the test.
struct NoSleep final : platform::core::SystemSleep {
  // The will-sleep handler is dropped and the sleep-delay calls do nothing, so the application
  // never sees the machine go to sleep during a recording.
  void on_will_sleep(Handler) override {}
  void hold_sleep_delay(const std::string&) override {}
  void release_sleep_delay() override {}
};

// The application as it runs (its delegate with the shared instances) on a fresh Xvfb display
// with a tray host, a private PulseAudio daemon and the development server, signed in.
class RecordingFromTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME points at a fresh directory before anything reads it, so the defaults file and the
    // server data live there; the previous value, or an empty string when HOME was unset, is kept
    // for TearDown.
    home_ = quorbly::test_support::make_temp_dir("tray-recording");
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    // A 1024 x 768 display: the area test's expected rectangle counts its vertical offset from
    // this 768-pixel height.
    xvfb_ = std::make_unique<quorbly::test_support::XvfbServer>(1024, 768);
    // A fatal assertion ends SetUp, and googletest then skips the test body; the settings below
    // make Qt use this display through xcb with no session bus address.
    ASSERT_TRUE(xvfb_->is_ready());
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // A private PulseAudio daemon: its server address goes both into PULSE_SERVER and into the
    // capture backend's options, and its microphones are the ones the input screen lists.
    pulse_ = std::make_unique<quorbly::test_support::PulseAudioServer>();
    ASSERT_TRUE(pulse_->is_ready());
    ::setenv("PULSE_SERVER", pulse_->server().c_str(), 1);
    // trayer gives the display a tray host, docked at the top right and 32 pixels high; without
    // one Qt reports no system tray and the wait below fails. It gets the display through its own
    // environment and is stopped in TearDown.
    trayer_ = ChildProcess(
        {quorbly::test_support::find_program("trayer"), "--edge", "top", "--align", "right",
         "--widthtype", "request", "--height", "32", "--SetDockType", "true", "--expand", "true"},
        {{"DISPLAY", xvfb_->display()}});
    // QApplication keeps references to argc and argv for its whole life, so they are statics, with
    // argv ending in a null pointer.
    static int argc = 1;
    static char name[] = "app_tray_recording_tests";
    static char* argv[] = {name, nullptr};
    // Both live until the process ends: the application's shared instances keep views and timers.
    static QApplication* app = new QApplication(argc, argv);
    static auto* loop = new platform::core::QtEventLoop();
    (void)app;
    (void)loop;
    // Without this, closing the popover when it is the last window would end the Qt application.
    QApplication::setQuitOnLastWindowClosed(false);
    // Like the application, the process leaves without running the destructors of what lives
    // until its end (the Qt application among them).
    static const bool leave_at_exit = [] {
      // Registered once through the static initialiser: at exit the output is flushed and the
      // process ends with a status from googletest's overall result, skipping static destructors
      // and any later atexit handlers.
      std::atexit([] {
        std::fflush(stdout);
        std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? EXIT_SUCCESS : EXIT_FAILURE);
      });
      return true;
    }();
    (void)leave_at_exit;
    // Stylesheets are registered before any view is built, so the views pick them up.
    register_stylesheets();
    // wait_for runs Qt events while it polls, which gives the tray host started above time to
    // announce itself.
    ASSERT_TRUE(wait_for([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    // Port 0 lets the system choose a free port, which the test reads back through base_url and
    // port; the server keeps its data under the temporary home.
    devserver::DevServerOptions options;
    options.port = 0;
    options.data_dir = home_ / "server";
    options.api_token = "testtoken0123456789";
    options.log_requests = false;
    server_ = std::make_unique<devserver::DevServer>(options);
    ASSERT_TRUE(server_->start());
    // Both the development address and the production host and port lead to the local server, with
    // the server's own API token; TearDown puts the build settings back.
    auto settings = Config::build_settings();
    settings.development = true;
    settings.development_base_address = server_->base_url();
    settings.production_hostname = "127.0.0.1";
    settings.production_port = server_->port();
    settings.api_token = options.api_token;
    Config::set_settings(settings);
    // An in-memory keychain keeps the session's credentials off the desktop's keychain; TearDown
    // restores the standard one.
    platform::net::Keychain::set_standard(std::make_shared<platform::net::MemoryKeychain>());
    // One defaults object is both the standard one and the application's, so what the application
    // stores, such as the audio input and the selection area, is what the tests read back.
    defaults_ =
        std::make_shared<platform::core::UserDefaults>(home_ / "defaults.json", "com.example.Test");
    platform::core::UserDefaults::set_standard(defaults_);
    // The application's desktop services: recording fakes for alerts, browser, pasteboard,
    // activities and sounds, the linked media, mail and loopback modules, and the FFmpeg capture
    // of the test's X display and PulseAudio server.
    AppServices::Desktop desktop;
    desktop.user_defaults = defaults_;
    desktop.alerts = alerts_;
    desktop.url_opener = url_opener_;
    desktop.pasteboard = std::make_shared<platform::core::MemoryPasteboard>();
    desktop.activities = std::make_shared<test_support::CountedActivities>();
    desktop.sounds = std::make_shared<test_support::RecordingSounds>();
    desktop.media = std::make_shared<platform::media::LinkedMediaModule>();
    desktop.mail = std::make_shared<platform::mail::LinkedMailModule>();
    desktop.loopback = std::make_shared<platform::net::LinkedLoopbackModule>();
    desktop.capture_backend = std::make_shared<platform::media::FfmpegCaptureBackend>(
        platform::media::X11PulseSourceFactory::Options{xvfb_->display(), pulse_->server(), 1.0});
    // A raw pointer: sleep_ is declared before services_, so it is destroyed after them.
    desktop.system_sleep = &sleep_;
    services_ = std::make_unique<AppServices>(std::move(desktop));
    // Launched the way the application's delegate is at start-up, before anyone is signed in.
    services_->delegate().applicationDidFinishLaunching();
    // A user is created directly in the server's store and its JSON reply signs the session in;
    // the call is expected to return false here. Posting UserLoggedIn then moves the interface to
    // its idle state.
    auto reply = server_->store().create_user("Ann", "ann@x.io", "secret1").value;
    ASSERT_FALSE(services_->session().authenticated(User::from_json(reply), nullptr));
    platform::core::post(UserLoggedIn);
    ASSERT_TRUE(wait_for([this] { return services_->interface_state()->state() == "idle"; }));
    // Keeps the screencast that ScreencastReadyToShare carries, which the upload test polls;
    // any_cast throws if the notification's object is not a shared Screencast pointer.
    ready_ = platform::core::observe(ScreencastReadyToShare, [this](const auto& notification) {
      shared_ = std::any_cast<std::shared_ptr<Screencast>>(notification.object);
    });
  }

  void TearDown() override {
    // The observer goes first, so nothing posted during teardown writes into shared_.
    ready_ = {};
    // A recording that a failed test left running is stopped and its end awaited before the
    // session is deleted.
    if (services_->recording_controller()->is_recording()) platform::core::post(StopRecording);
    wait_for([this] { return !services_->recording_controller()->is_recording(); });
    services_->session().logout_and_delete_session();
    // A condition that never holds: events run for 200 ms so work queued by the logout can finish.
    wait_for([] { return false; }, std::chrono::milliseconds(200));
    // Global instances replaced in SetUp are put back, so the next test starts from the build's
    // own settings.
    platform::core::UserDefaults::set_standard(nullptr);
    platform::net::Keychain::restore_standard();
    Config::restore_build_settings();
    setenv("HOME", old_home_.c_str(), 1);
    trayer_.stop();
  }

  // Before each check Qt events run for up to 50 ms, so timers, signals and window events move on
  // between checks; the timeout defaults to 15 seconds.
  bool wait_for(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return quorbly::test_support::wait_until(
        [&] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
          return done();
        },
        timeout);
  }
  // Runs events for the whole time, as the condition never holds.
  void pause(int milliseconds) {
    wait_for([] { return false; }, std::chrono::milliseconds(milliseconds));
  }

  // xdotool with the arguments, on the test's display, until it is done.
  void xdotool(std::vector<std::string> arguments) {
    // The program's path goes first; waiting until the tool exits makes each step's input land
    // before the next step looks.
    arguments.insert(arguments.begin(), quorbly::test_support::find_program("xdotool"));
    ChildProcess tool(arguments, {{"DISPLAY", xvfb_->display()}});
    ASSERT_TRUE(wait_for([&] { return !tool.running(); }));
  }
  void click_at(QPoint point) {
    // One xdotool call moves the pointer to the global screen point and clicks the left button
    // there.
    xdotool({"mousemove", std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
  }
  // A click in the middle of a view of a shown window.
  void click(QWidget* view) {
    // A hidden view has no place on screen to click; its centre is mapped to global coordinates
    // for xdotool.
    ASSERT_TRUE(view && view->isVisible());
    click_at(view->mapToGlobal(view->rect().center()));
  }

  void screenshot(const std::string& name) {
    // The pause lets pending painting finish; grabWindow(0) grabs the whole screen, which is saved
    // as a PNG under the build directory's screenshots folder, and the path is printed.
    pause(300);
    auto folder = std::filesystem::path(QUORBLY_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + ".png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()));
    std::cout << "screenshot: " << file.string() << "\n";
  }

  PopoverController& popover() { return *services_->popover_controller(); }
  template <class Screen>
  Screen* shown() {
    // Null whenever the popover shows a screen of another type, or none.
    return dynamic_cast<Screen*>(popover().content_view_controller());
  }
  // Polls until the tray item has a non-empty geometry away from the origin, which it has once the
  // tray host has placed it; after a timeout the last geometry read is returned as it is.
  QRect tray_item() {
    QRect geometry;
    wait_for([&] {
      geometry = services_->delegate().menubar()->status_item().geometry();
      return geometry.isValid() && !geometry.isEmpty() && geometry.topLeft() != QPoint(0, 0);
    });
    return geometry;
  }
  // The popover opened from the tray with the input choice screen (the idle screen's record
  // button is not built yet: the test asks for the screen as that button does).
  void open_input_choice() {
    // A stored area from an earlier test would change the select-area button, so it is cleared
    // first. The interface must reach choose_input before the tray click, which then opens the
    // popover on that screen.
    ScreenAreaSelector::reset_selection_area(*defaults_);
    platform::core::post(ChooseInput);
    ASSERT_TRUE(
        wait_for([this] { return services_->interface_state()->state() == "choose_input"; }));
    click_at(tray_item().center());
    ASSERT_TRUE(wait_for([&] { return popover().displaying(); }));
    ASSERT_NE(shown<ChooseInputViewController>(), nullptr);
  }

  std::filesystem::path home_;
  std::string old_home_;
  std::unique_ptr<quorbly::test_support::XvfbServer> xvfb_;
  std::unique_ptr<quorbly::test_support::PulseAudioServer> pulse_;
  ChildProcess trayer_;
  std::unique_ptr<devserver::DevServer> server_;
  std::shared_ptr<CountingAlerts> alerts_ = std::make_shared<CountingAlerts>();
  std::shared_ptr<platform::core::UrlOpener> url_opener_ =
      std::make_shared<platform::core::MemoryUrlOpener>();
  std::shared_ptr<platform::core::UserDefaults> defaults_;
  NoSleep sleep_;
  std::unique_ptr<AppServices> services_;
  platform::core::NotificationObserver ready_;
  std::shared_ptr<Screencast> shared_;
};

TEST_F(RecordingFromTrayTest, AnAreaDraggedOutWithTheMouseIsStored) {
  open_input_choice();
  ChooseInputViewController* screen = shown<ChooseInputViewController>();
  screenshot("tray_input_choice_screen");
  // Pressing the button starts the selector; the wait covers its creation as well as its selecting
  // state.
  click(screen->select_area_btn());
  ASSERT_TRUE(wait_for([&] { return screen->sas() && screen->sas()->selecting(); }));
  EXPECT_EQ(screen->select_area_btn()->title(), "Click and Drag");
  pause(300);
  screenshot("tray_area_selection_hint");
  // Pressed at (200, 150) of the screen, dragged to (712, 534): 512 x 384 points with the
  // bottom-left corner 768 - 534 points above the screen's bottom edge.
  xdotool({"mousemove", "200", "150", "mousedown", "1"});
  // Two moves while the button is held: the drag passes a midpoint before it reaches the far
  // corner.
  xdotool({"mousemove", "400", "300"});
  xdotool({"mousemove", "712", "534"});
  pause(300);
  screenshot("tray_area_selection_dragging");
  // Releasing the button ends the selection, which is stored in the defaults as a rectangle
  // measured from the screen's bottom edge.
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(wait_for([&] { return !screen->sas()->selecting(); }));
  ASSERT_TRUE(ScreenAreaSelector::selection_area(*defaults_).has_value());
  EXPECT_EQ(*ScreenAreaSelector::selection_area(*defaults_),
            (platform::core::Rect{200, 768 - 534, 512, 384}));
  // The popover comes back with the area's size on the button.
  ASSERT_TRUE(wait_for([&] { return popover().displaying(); }));
  // Width then height: 712 - 200 = 512 and 534 - 150 = 384.
  EXPECT_EQ(screen->select_area_btn()->title(), "512x384");
  screenshot("tray_input_choice_with_area");
}

TEST_F(RecordingFromTrayTest, AFullScreenRecordingFromTheTrayIsUploaded) {
  open_input_choice();
  ChooseInputViewController* screen = shown<ChooseInputViewController>();
  // The private daemon's microphones, then "No audio", which the person picks with the keyboard.
  EXPECT_EQ(screen->audio_input()->item_titles(),
            (std::vector<std::string>{
                // The daemon's two microphones in order, then the no-audio item last.
                quorbly::test_support::PulseAudioServer::kMicrophoneName,
                quorbly::test_support::PulseAudioServer::kSecondMicrophoneName, "No audio"}));
  click(screen->audio_input());
  pause(300);
  // End moves to the last item, No audio, and Return picks it.
  xdotool({"key", "End", "Return"});
  ASSERT_TRUE(
      wait_for([&] { return screen->audio_input()->title_of_selected_item() == "No audio"; }));
  // The choice is stored in the standard defaults as no_audio.
  EXPECT_EQ(platform::core::UserDefaults::standard().read_setting("audio_input_unique_id"),
            platform::core::SettingValue(std::string("no_audio")));
  screenshot("tray_input_choice_no_audio");

  click(screen->start_recording_btn());
  // Waits only for the state to leave choose_input; the next state may be starting_recording or
  // already recording.
  ASSERT_TRUE(wait_for([this] { return services_->interface_state()->state() != "choose_input"; }));
  // The start may be over before the test looks (the waiting screen's pictures are taken
  // offscreen).
  auto* waiting = shown<WaitingViewController>();
  // The waiting screen's text is checked only if it is caught in starting_recording.
  if (services_->interface_state()->state() == "starting_recording" && waiting) {
    EXPECT_EQ(waiting->message()->string_value(), "Starting recording...");
  }
  // The popover closes and the tray shows the recording icon.
  ASSERT_TRUE(wait_for([this] { return services_->interface_state()->state() == "recording"; },
                       std::chrono::seconds(30)))
      << alerts_->last;
  EXPECT_TRUE(wait_for([&] { return !popover().displaying(); }));
  EXPECT_EQ(services_->delegate().menubar()->status_item_view().image(), "menu_icon_recording");
  screenshot("tray_recording_icon");

  // Clicking the tray again opens the popover on the recording screen.
  click_at(tray_item().center());
  ASSERT_TRUE(wait_for([&] { return popover().displaying(); }));
  auto* recording = shown<RecordingViewController>();
  ASSERT_NE(recording, nullptr);
  // A plain string comparison works on the fixed-width MM:SS text: 00:10 >= 00:04 holds and 00:03
  // >= 00:04 does not, so this waits for at least four recorded seconds.
  ASSERT_TRUE(wait_for([&] { return recording->time_label()->string_value() >= "00:04"; },
                       std::chrono::seconds(30)));
  screenshot("tray_recording_screen");
  // The title turns to Resume only once the pause is confirmed; while paused the time label must
  // stand still for 1.5 seconds.
  click(recording->pause_resume_button());
  ASSERT_TRUE(wait_for([&] { return recording->pause_resume_button()->title() == "Resume"; }));
  const std::string paused_at = recording->time_label()->string_value();
  pause(1500);
  EXPECT_EQ(recording->time_label()->string_value(), paused_at);
  screenshot("tray_recording_screen_paused");
  click(recording->pause_resume_button());
  ASSERT_TRUE(wait_for([&] { return recording->pause_resume_button()->title() == "Pause"; }));

  // Stop leads through stopping_recording; the waiting screen's text is checked only if it is
  // caught in that state.
  click(recording->stop_button());
  ASSERT_TRUE(wait_for([this] { return services_->interface_state()->state() != "recording"; }));
  waiting = shown<WaitingViewController>();
  if (services_->interface_state()->state() == "stopping_recording" && waiting) {
    EXPECT_EQ(waiting->message()->string_value(), "Wrapping up...");
  }
  // The upload may take up to two minutes; shared_ is set by the observer from SetUp.
  ASSERT_TRUE(
      wait_for([&] { return shared_ && shared_->is_uploaded(); }, std::chrono::seconds(120)))
      << alerts_->last;
  // After the upload the tray icon is back to its idle image, no alert was shown, and the server
  // holds chunks for the screencast's id.
  EXPECT_EQ(services_->delegate().menubar()->status_item_view().image(), "menu_icon");
  EXPECT_EQ(alerts_->shown, 0) << alerts_->last;
  EXPECT_FALSE(server_->store().chunks(shared_->id()).empty());

  // The share screen, opened by itself after Stop, takes what is typed at once in its
  // recipients field.
  ASSERT_TRUE(wait_for([&] { return popover().displaying() && shown<ShareViewController>(); }));
  auto* share = shown<ShareViewController>();
  pause(300);
  // Keys are typed 15 ms apart straight after the screen opens; the field's pending text must hold
  // the whole address, printed on failure.
  xdotool({"type", "--delay", "15", "bob@example.com"});
  EXPECT_TRUE(wait_for([&] { return share->recipients()->pending_text() == "bob@example.com"; }))
      << "typed: \"" << share->recipients()->pending_text() << "\"";
  screenshot("tray_share_screen_typed_at_once");
}

// Help and Feedback open the pages of the service the application talks to: the development
// server's in the development configuration.
TEST_F(RecordingFromTrayTest, HelpAndFeedbackOpenTheConfiguredServicesPages) {
  // The idle screen's settings menu holds the Help and Feedback items.
  click_at(tray_item().center());
  ASSERT_TRUE(wait_for([&] { return popover().displaying(); }));
  auto* idle = shown<IdleViewController>();
  ASSERT_NE(idle, nullptr);
  platform::ui::Menu* menu = idle->settings_button()->menu();
  for (int i = 0; i < menu->number_of_items(); ++i) {
    QAction* item = menu->item_at(i);
    // The item texts begin with a space; each matching item is triggered in menu order.
    if (item->text() == " Help" || item->text() == " Feedback") item->trigger();
  }
  // The fake browser records each address opened: the local server's help page, then its feedback
  // page.
  auto& browser = dynamic_cast<platform::core::MemoryUrlOpener&>(*url_opener_);
  EXPECT_EQ(browser.opened(), (std::vector<std::string>{server_->base_url() + "/help",
                                                        server_->base_url() + "/feedback"}));
}

}  // namespace
}  // namespace quorbly
