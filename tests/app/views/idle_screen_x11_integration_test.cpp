/*
 * Drives the idle screen end to end on a virtual X11 display, with the pointer and keyboard moved
 * by xdotool so that hover, clicks, the settings menu and Ctrl+Q pass through the real window
 * system. The fixture wires the screen's Services to its own members: a ListClient whose fetches
 * the test answers by hand, a temporary defaults file, a URL opener that records, and a vector
 * that collects copied text. Each test answers or fails the list fetch, builds an
 * IdleViewController, shows its window and acts with the mouse or keys. It then waits with
 * pump_until for the effect and saves screenshots along the way.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/api/screencasts_client.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/user_config.h"
#include "app/models/screencast.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/idle_view_controller.h"
#include "platform/core/user_defaults.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/app/views/x11_screen_test.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/screen_harness.h"

namespace quorbly {
namespace {

using platform::ui::test_support::ScreenHarness;

// Keeps each list callback, so a test decides when a fetch answers and with what; deletes and
// thumbnail lookups do nothing.
class ListClient : public ScreencastsClient {
 public:
  void get_screencasts(ListCallback callback) override { lists.push_back(std::move(callback)); }
  void delete_screencast(const std::string&, DoneCallback) override {}
  void get_thumb_url_for_screencast(const Screencast&, ThumbnailCallback) override {}
  // Holds one entry per fetch the controller has started. Nothing here removes entries, so after
  // Try Again the count reaches two.
  std::vector<ListCallback> lists;
};

// The idle screen in a window on a virtual X11 display, clicked with xdotool as a person would.
class IdleScreenX11Test : public test_support::X11ScreenTest<test_support::WithMainLoop> {
 protected:
  void SetUp() override {
    // Without a display every test is skipped here, before any defaults are installed.
    if (!has_display()) GTEST_SKIP() << "no virtual display (Xvfb)";
    register_stylesheets();
    auto dir = test_support::make_temp_dir("idle-x11");
    // Each test gets a fresh defaults file in its own temporary directory, made the standard store
    // so that code reading the standard defaults sees the same settings.
    defaults_ =
        std::make_shared<platform::core::UserDefaults>(dir / "defaults.json", "com.example.Test");
    platform::core::UserDefaults::set_standard(defaults_);
    config_ = std::make_unique<AutoLaunchConfig>(
        *defaults_, alerts_,
        AutoLaunchConfig::LoginItem{[](bool) { return std::optional<std::string>(); }, {}});
    // These lambdas capture this and read fixture members on every call, so those members must
    // outlive the screen, which each test keeps as a local.
    services_.screencasts_controller = [this] { return &list_; };
    services_.auto_launch_config = [this]() -> AutoLaunchConfig& { return *config_; };
    services_.user_email = [] { return std::string("ann@quorbly.localhost"); };
    services_.url_opener = &browser_;
    services_.user_defaults = defaults_.get();
    services_.service_address = "https://quorbly.localhost";
    // Every thumbnail address yields the same solid 300 by 188 image, so rows show a picture
    // without any network.
    services_.rows.load_image = [](const std::string&) {
      QImage image(300, 188, QImage::Format_RGB32);
      image.fill(QColor("steelblue"));
      return image;
    };
    // Copied link text lands in copied_, which the first test checks.
    services_.rows.write_pasteboard = [this](const std::string& text) { copied_.push_back(text); };
    services_.rows.alerts = &alerts_;
  }
  void TearDown() override {
    // Mirrors the skip in SetUp: with no display, the standard defaults were never set.
    if (!has_display()) return;
    platform::core::UserDefaults::set_standard(nullptr);
  }

  // Gives the widget's centre in global coordinates, the form that move_to and click_at take.
  static QPoint middle_of(const QWidget* view) { return view->mapToGlobal(view->rect().center()); }
  // Runs `action` once, inside the menu's own loop, as soon as the menu is on the screen (however
  // long a crowded machine takes to show it); the menu is closed after 20 s whatever happened.
  void once_menu_is_open(QMenu* menu, std::function<void()> action) {
    // Replacing the member drops any earlier watcher. The new timer outlives this call and polls
    // every 100 ms.
    menu_watch_ = std::make_unique<QTimer>();
    QObject::connect(menu_watch_.get(), &QTimer::timeout, [this, menu, action] {
      // Polls until the menu is visible, then stops the timer so that action runs just once.
      if (!menu->isVisible()) return;
      menu_watch_->stop();
      action();
    });
    menu_watch_->start(100);
    // With the menu as context, the timeout is dropped if the menu is destroyed first. Otherwise
    // it closes a menu left open, so a stuck test still ends.
    QTimer::singleShot(20000, menu, [menu] { menu->close(); });
  }

  ListClient client_;
  ScreencastsController list_{client_};
  std::shared_ptr<platform::core::UserDefaults> defaults_;
  test_support::RecordingAlerts alerts_;
  std::unique_ptr<AutoLaunchConfig> config_;
  platform::core::MemoryUrlOpener browser_;
  std::vector<std::string> copied_;
  IdleViewController::Services services_;
  std::unique_ptr<QTimer> menu_watch_;
};

TEST_F(IdleScreenX11Test, CopyLinkHoverAndTheSettingsMenuByMouse) {
  auto screencast = std::make_shared<Screencast>();
  screencast->set_id("s1");
  screencast->set_public_watch_url("https://quorbly.localhost/watch/s1");
  screencast->set_big_thumbnail_image_url("https://t.localhost/s1.png");
  screencast->set_duration(95.0);
  screencast->mark_uploaded();
  // The list is filled before the screen exists, so the screen is built with one uploaded row.
  list_.refresh_screencasts();
  loop_.run_until_idle();
  ASSERT_EQ(client_.lists.size(), 1u);
  // Answers the only stored fetch as successful, with the one screencast.
  client_.lists.front()(true, {screencast});
  loop_.run_until_idle();

  move_to(QPoint(600, 580));  // the pointer starts away from the window
  IdleViewController screen(services_);
  QWidget* window = screen.view();
  ASSERT_TRUE(show_window(window));
  auto* row = static_cast<ScreencastRowView*>(screen.table_view()->view_at_row(0, false));
  ASSERT_TRUE(row);
  // Waits for the thumbnail image to load, so the screenshots that follow show it.
  ASSERT_TRUE(pump_until([&] { return row->video_thumbnail()->shows_image(); }));

  // The trash button comes with the mouse.
  EXPECT_TRUE(row->trash_button()->isHidden());
  // Entering the thumbnail reveals the trash button, which stayed hidden while the pointer was
  // away.
  move_to(middle_of(row->video_thumbnail()));
  ASSERT_TRUE(pump_until([&] { return !row->trash_button()->isHidden(); }));
  // A further 3-pixel move, waited on with --sync, after which the play watermark is expected to
  // show.
  xdotool({"mousemove_relative", "--sync", "3", "3"});
  ASSERT_TRUE(pump_until([&] { return !row->video_thumbnail()->play_watermark()->isHidden(); }));
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "idle_screen_x11_hover") << "\n";

  // Clicking the link button copies the public watch URL and swaps its image to link_copied_btn.
  // After one second of loop time the image is back to link_btn.
  click_at(middle_of(row->link_button()));
  ASSERT_TRUE(pump_until([&] { return !copied_.empty(); }));
  EXPECT_EQ(copied_, std::vector<std::string>{"https://quorbly.localhost/watch/s1"});
  EXPECT_EQ(row->link_button()->image_name(), "link_copied_btn");
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "idle_screen_x11_copied") << "\n";
  loop_.advance_seconds(1.0);
  EXPECT_EQ(row->link_button()->image_name(), "link_btn");

  // The settings menu: opened by a click, its copy item chosen by another.
  ASSERT_TRUE(UserConfig(*defaults_).auto_copies_to_clipboard());
  // Copying on finish starts on, so choosing its item once must turn it off.
  QMenu* menu = screen.settings_button()->menu()->qmenu();
  QAction* copy_item = screen.auto_copy_to_clipboard();
  bool opened = false;
  // The watcher is armed before the click, because the menu then runs its own loop and only code
  // run from inside that loop can act on it.
  once_menu_is_open(menu, [&] {
    opened = true;
    std::cout << "screenshot: " << ScreenHarness::save_png(menu, "idle_screen_x11_menu") << "\n";
    // Clicks the copy item's centre, mapped to global coordinates, which chooses the item and
    // closes the menu.
    click_at(menu->mapToGlobal(menu->actionGeometry(copy_item).center()));
  });
  click_at(middle_of(screen.settings_button()));
  // Waits until the setting read back from defaults turns false. opened then confirms that the
  // watcher made the choice.
  ASSERT_TRUE(pump_until([&] { return !UserConfig(*defaults_).auto_copies_to_clipboard(); }));
  EXPECT_TRUE(opened);
  // With the menu closed, neither the item's check nor the settings button's pressed state remains
  // on.
  EXPECT_FALSE(platform::ui::Menu::state(copy_item));
  EXPECT_FALSE(screen.settings_button()->state());
  window->hide();
}

// A list the service did not give says so; the person clicks Try Again and gets the list.
TEST_F(IdleScreenX11Test, AFailedFetchIsSaidAndTryAgainByMouseLoadsTheList) {
  // The first fetch fails before the screen exists, so the screen is built showing the failure
  // message and no blank slate.
  list_.refresh_screencasts();
  loop_.run_until_idle();
  ASSERT_EQ(client_.lists.size(), 1u);
  client_.lists.front()(false, {});
  loop_.run_until_idle();

  IdleViewController screen(services_);
  QWidget* window = screen.view();
  ASSERT_TRUE(show_window(window));
  ASSERT_TRUE(screen.load_failed_message()->isVisible());
  EXPECT_FALSE(screen.blank_slate_image()->isVisible());
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "idle_screen_x11_load_failed")
            << "\n";

  // Try Again starts a second fetch, seen as a second stored callback, and shows the loading
  // indicator while hiding the button.
  click_at(middle_of(screen.try_again_button()));
  ASSERT_TRUE(pump_until([&] { return client_.lists.size() == 2; }));
  EXPECT_TRUE(screen.loading()->isVisible());
  EXPECT_FALSE(screen.try_again_button()->isVisible());
  auto screencast = std::make_shared<Screencast>();
  screencast->set_id("s1");
  screencast->set_big_thumbnail_image_url("https://t.localhost/s1.png");
  screencast->set_duration(95.0);
  screencast->mark_uploaded();
  // Answering the newest fetch with success replaces the failure message with the list and its one
  // row.
  client_.lists.back()(true, {screencast});
  loop_.run_until_idle();
  EXPECT_FALSE(screen.load_failed_message()->isVisible());
  ASSERT_TRUE(screen.scroll_view()->isVisible());
  auto* row = static_cast<ScreencastRowView*>(screen.table_view()->view_at_row(0, false));
  ASSERT_TRUE(row);
  ASSERT_TRUE(pump_until([&] { return row->video_thumbnail()->shows_image(); }));
  std::cout << "screenshot: " << ScreenHarness::save_png(window, "idle_screen_x11_tried_again")
            << "\n";
  window->hide();
}

// Ctrl+Q, shown on Quit, quits while the settings menu is open, and while the screen's window has
// the keyboard with the menu closed.
TEST_F(IdleScreenX11Test, ControlQQuitsWithTheSettingsMenuOpenOrClosed) {
  int quits = 0;
  // Each quit request increments quits, so the test can count the two shortcuts apart.
  services_.terminate = [&quits] { ++quits; };
  IdleViewController screen(services_);
  QWidget* window = screen.view();
  ASSERT_TRUE(show_window(window));

  QMenu* menu = screen.settings_button()->menu()->qmenu();
  bool opened = false;
  once_menu_is_open(menu, [&] {
    opened = true;
    // Sent from inside the menu's loop while the menu is open, so the shortcut has to work in the
    // menu itself.
    xdotool({"key", "ctrl+q"});
  });
  click_at(middle_of(screen.settings_button()));
  ASSERT_TRUE(pump_until([&] { return quits == 1; })) << "Ctrl+Q did nothing in the open menu";
  EXPECT_TRUE(opened);
  // The menu is also expected to close after the shortcut.
  EXPECT_TRUE(pump_until([&] { return !menu->isVisible(); }));

  // The window must be active again before the second Ctrl+Q, so that the key reaches the screen
  // with no menu open.
  window->activateWindow();
  ASSERT_TRUE(pump_until([&] { return window->isActiveWindow(); }));
  xdotool({"key", "ctrl+q"});
  EXPECT_TRUE(pump_until([&] { return quits == 2; })) << "Ctrl+Q did nothing in the screen";
  window->hide();
}

}  // namespace
}  // namespace quorbly
