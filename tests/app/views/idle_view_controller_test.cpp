/*
 * Exercises IdleViewController with a FakeClient that holds each list fetch until refresh_with
 * answers it, and a TestEventLoop that runs queued work on demand. The checks read widget
 * visibility, row views, menu items and posted notifications. The fixture builds the screen lazily
 * through screen(), so a test can first set up the list, defaults or config and the screen is then
 * built against that state. The tests cover the stylesheet layout, rows in each uploading state,
 * scrolling to a screencast before and after the view exists, the blank slate, a failed fetch and
 * Try Again, refreshing, the settings menu's items, and the record and settings buttons.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "app/api/screencasts_client.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/notifications.h"
#include "app/lib/user_config.h"
#include "app/models/screencast.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/idle_view_controller.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "platform/ui/menu.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::ui::Menu;
using platform::ui::test_support::ScreenHarness;

// Holds each list callback for the test to answer, while a delete reports success at once.
class FakeClient : public ScreencastsClient {
 public:
  void get_screencasts(ListCallback callback) override { lists.push_back(std::move(callback)); }
  void delete_screencast(const std::string&, DoneCallback callback) override {
    if (callback) callback(true);
  }
  void get_thumb_url_for_screencast(const Screencast&, ThumbnailCallback) override {}
  std::vector<ListCallback> lists;
};

// Builds a screencast named s<id>, whose creation time moves one day per id and whose duration is
// 30 + 61 × id seconds, so id 1 gives 91. A colour name becomes the last path part of the
// thumbnail address, which load_image paints; without a colour, no thumbnail address is set.
std::shared_ptr<Screencast> make_screencast(int id, std::optional<UploadingState> state,
                                            const std::string& colour = "") {
  auto screencast = std::make_shared<Screencast>();
  screencast->set_id("s" + std::to_string(id));
  screencast->set_created_at(
      Screencast::Time(std::chrono::sys_days(std::chrono::year(2026) / 12 / (1 + id))) +
      std::chrono::hours(12));
  screencast->set_duration(30.0 + 61 * id);
  if (!colour.empty()) screencast->set_big_thumbnail_image_url("https://t.localhost/" + colour);
  screencast->set_uploading_state(state);
  return screencast;
}

class IdleViewControllerTest : public platform::ui::test_support::UiTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, then the app's stylesheets are registered, since the screen's
    // layout looks its styles up by name.
    UiTest::SetUp();
    register_stylesheets();
    auto dir = test_support::make_temp_dir("idle-screen");
    // Each test gets a fresh defaults file in a temporary directory, made the standard store so
    // that code reading the standard defaults sees the same settings.
    defaults_ =
        std::make_shared<platform::core::UserDefaults>(dir / "defaults.json", "com.example.Test");
    platform::core::UserDefaults::set_standard(defaults_);
    // The login item hook appends each requested enabled value to login_item_ and returns an empty
    // optional.
    config_ = std::make_unique<AutoLaunchConfig>(
        *defaults_, alerts_,
        AutoLaunchConfig::LoginItem{[this](bool enabled) {
                                      login_item_.push_back(enabled);
                                      return std::optional<std::string>();
                                    },
                                    {}});
    services_.screencasts_controller = [this] { return &list_; };
    services_.auto_launch_config = [this]() -> AutoLaunchConfig& { return *config_; };
    // email_ is read on every call, so changing it later changes the sign-out title once a sign-in
    // is posted.
    services_.user_email = [this] { return email_; };
    services_.check_for_updates = [this] { ++update_checks_; };
    services_.terminate = [this] { ++terminations_; };
    services_.url_opener = &browser_;
    services_.user_defaults = defaults_.get();
    services_.service_address = "https://quorbly.localhost";
    // The last path part of the thumbnail address is taken as a colour name, so an address ending
    // in steelblue yields a solid steelblue 300 by 188 image.
    services_.rows.load_image = [](const std::string& address) {
      QImage image(300, 188, QImage::Format_RGB32);
      image.fill(QColor(QString::fromStdString(address.substr(address.rfind('/') + 1))));
      return image;
    };
    services_.rows.alerts = &alerts_;
  }
  void TearDown() override {
    // The screen is destroyed first, while the defaults and config it uses still exist and the
    // standard defaults are still set.
    screen_.reset();
    platform::core::UserDefaults::set_standard(nullptr);
    UiTest::TearDown();
  }

  // Builds the screen on first use and loads its view; later calls return the same screen.
  IdleViewController& screen() {
    if (!screen_) {
      screen_ = std::make_unique<IdleViewController>(services_);
      screen_->view();
    }
    return *screen_;
  }
  // The refresh the list starts (or one under way), answered with these screencasts.
  void refresh_with(const ScreencastsController::List& screencasts, bool success = true) {
    // Starts a fetch only when none is waiting, so it also answers a fetch that the controller or
    // Try Again began.
    if (client_.lists.empty()) list_.refresh_screencasts();
    loop_.run_until_idle();
    ASSERT_FALSE(client_.lists.empty());
    // Takes the newest callback and removes it, so the next call starts a fresh fetch. success
    // picks between an answered list, possibly empty, and a failed fetch.
    auto answer = std::move(client_.lists.back());
    client_.lists.pop_back();
    answer(success, screencasts);
    loop_.run_until_idle();
  }
  void refresh_fails() { refresh_with({}, false); }
  // Whether the screen says the list could not be loaded, with its button to try again.
  bool shows_load_failure() {
    // The message and the Try Again button are expected to show and hide together.
    const bool message = !screen().load_failed_message()->isHidden();
    EXPECT_EQ(message, !screen().try_again_button()->isHidden());
    return message;
  }
  // Returns the ids of the visible rows, in the order that visible_rows gives them.
  std::vector<std::string> shown_ids() {
    std::vector<std::string> ids;
    for (int row : screen().table_view()->visible_rows()) {
      auto* view = static_cast<ScreencastRowView*>(screen().table_view()->view_at_row(row, false));
      ids.push_back(view->screencast()->id());
    }
    return ids;
  }
  void wait_for_thumbnails() {
    // Runs queued work until every visible uploaded row shows its image; rows that are not
    // uploaded are not waited for.
    loop_.run_until([&] {
      for (int row : screen().table_view()->visible_rows()) {
        auto* view =
            static_cast<ScreencastRowView*>(screen().table_view()->view_at_row(row, false));
        if (view->screencast()->is_uploaded() && !view->video_thumbnail()->shows_image())
          return false;
      }
      return true;
    });
  }

  // Declared first, so it is built before the client, list and screen and destroyed after them.
  platform::core::TestEventLoop loop_;
  FakeClient client_;
  // Takes client_ by reference, so client_ must be declared above it, because members are built in
  // declaration order.
  ScreencastsController list_{client_};
  std::shared_ptr<platform::core::UserDefaults> defaults_;
  test_support::RecordingAlerts alerts_;
  std::vector<bool> login_item_;
  std::unique_ptr<AutoLaunchConfig> config_;
  std::string email_ = "ann@quorbly.localhost";
  int update_checks_ = 0;
  int terminations_ = 0;
  platform::core::MemoryUrlOpener browser_;
  IdleViewController::Services services_;
  // Declared last so it is destroyed first, though TearDown already resets it.
  std::unique_ptr<IdleViewController> screen_;
};

TEST_F(IdleViewControllerTest, TheLayoutFollowsTheIdleSheet) {
  refresh_with({make_screencast(1, UploadingState::uploaded, "steelblue")});
  auto tree = ScreenHarness::tree(screen().view());
  struct Expected {
    const char* style;
    platform::ui::Rect frame;
  };
  const Expected expected[] = {
      {"popover_header", {0, 393, 330, 57}},
      {"start_recording", {145, 13, 39, 35}},
      {"settings_button", {293.7, 23.5, 18, 18}},
      {"scroll_view", {0, 0, 330, 400}},
      {"loading", {150, 315, 30, 30}},
      {"refreshing_data", {85, 270, 160, 30}},
  };
  for (const Expected& e : expected) {
    const auto* node = tree.find(e.style);
    ASSERT_TRUE(node) << e.style << "\n" << ScreenHarness::dump(screen().view());
    // x and y are compared within 0.01 because the settings button sits at the fractional position
    // 293.7, 23.5. The header's y of 393 plus its height of 57 reaches the full height of 450.
    EXPECT_NEAR(node->frame.x, e.frame.x, 0.01) << e.style;
    EXPECT_NEAR(node->frame.y, e.frame.y, 0.01) << e.style;
    EXPECT_EQ(node->frame.width, e.frame.width) << e.style;
    EXPECT_EQ(node->frame.height, e.frame.height) << e.style;
  }
  EXPECT_EQ(screen().view()->size(), QSize(330, 450));
  // A 260-high row in the 400-high scroll view fits one full row and part of a second.
  EXPECT_EQ(screen().table_view()->row_height(), 260.0);
  EXPECT_EQ(screen().table_view()->table_columns(), std::vector<std::string>{"actions"});
  EXPECT_EQ(screen().refreshing_data()->string_value(), "Refreshing data");
  EXPECT_FALSE(screen().refreshing_data()->is_editable());
}

TEST_F(IdleViewControllerTest, RowsInEveryState) {
  auto uploading = make_screencast(1, UploadingState::uploading);
  uploading->set_bytes_to_upload(1000);
  uploading->set_uploaded_bytes(400);
  refresh_with({uploading, make_screencast(2, UploadingState::uploaded, "steelblue"),
                make_screencast(3, UploadingState::crashed),
                make_screencast(4, UploadingState::uploaded, "darkseagreen")});
  EXPECT_FALSE(screen().scroll_view()->isHidden());
  EXPECT_TRUE(screen().loading()->isHidden());
  EXPECT_FALSE(screen().blank_slate_image());
  EXPECT_EQ(screen().table_view()->number_of_rows(), 4);
  // Only s1 and s2 are visible: their rows start at 0 and 260, inside 400, while s3 would start at
  // 520.
  EXPECT_EQ(shown_ids(), (std::vector<std::string>{"s1", "s2"}));
  wait_for_thumbnails();
  std::cout << ScreenHarness::dump(screen().view());
  std::cout << ScreenHarness::save_png(screen().view(), "idle_rows_top") << "\n";

  // Scrolling to the third screencast puts s3 in the top row.
  screen().scroll_to_screencast(list_.screencasts()[2]);
  wait_for_thumbnails();
  EXPECT_EQ(shown_ids().front(), "s3");
  std::cout << ScreenHarness::save_png(screen().view(), "idle_rows_scrolled") << "\n";
}

TEST_F(IdleViewControllerTest, ReusedRowsShowTheScreencastAtTheirIndex) {
  ScreencastsController::List many;
  for (int i = 0; i < 8; ++i)
    many.push_back(make_screencast(i, UploadingState::uploaded));
  refresh_with(many);
  // Asked while the screen is off screen (the popover shows another): done once it shows.
  screen().scroll_to_screencast(many[6]);
  // Nothing moves while the view is hidden, so the top row is still s0.
  EXPECT_EQ(shown_ids().front(), "s0");
  // Showing the view, letting Qt settle and running queued work together carry out the kept
  // scroll.
  screen().view()->show();
  ScreenHarness::settle();
  loop_.run_until_idle();
  EXPECT_EQ(shown_ids().front(), "s6");
  // A finished recording goes on top; the whole list reloads.
  list_.add_screencast(make_screencast(9, UploadingState::uploading));
  loop_.run_until_idle();
  // After the reload, each visible row view holds the screencast at its own index, so reused row
  // views were filled again.
  for (int row : screen().table_view()->visible_rows()) {
    auto* view = static_cast<ScreencastRowView*>(screen().table_view()->view_at_row(row, false));
    EXPECT_EQ(view->screencast(), list_.screencasts()[static_cast<std::size_t>(row)]) << row;
  }
  // Not in the list: nothing moves.
  const auto before = shown_ids();
  // This is a new object with the same id as s1 in the list, yet the view stays put, so the lookup
  // matches the object rather than its id.
  screen().scroll_to_screencast(make_screencast(1, UploadingState::uploaded));
  EXPECT_EQ(shown_ids(), before);
}

// The popover builds the idle screen only when it opens: a scroll asked for before is kept.
TEST_F(IdleViewControllerTest, AScrollAskedBeforeTheScreenIsBuiltIsDoneOnceItShows) {
  ScreencastsController::List many;
  for (int i = 0; i < 8; ++i)
    many.push_back(make_screencast(i, UploadingState::uploaded));
  refresh_with(many);
  // Built without calling view(), so the view is not loaded when the scroll is asked. screen()
  // then returns this same controller, and its view() builds the view.
  screen_ = std::make_unique<IdleViewController>(services_);
  screen_->scroll_to_screencast(many[5]);
  EXPECT_FALSE(screen_->is_view_loaded());
  screen().view()->show();
  ScreenHarness::settle();
  loop_.run_until_idle();
  EXPECT_EQ(shown_ids().front(), "s5");
}

TEST_F(IdleViewControllerTest, TheBlankSlateShowsUntilTheListFirstHasAnEntry) {
  // Built with an empty list while the first refresh runs.
  ASSERT_TRUE(list_.is_refreshing());
  screen();
  ASSERT_TRUE(screen().blank_slate_image());
  EXPECT_FALSE(screen().blank_slate_image()->isHidden());
  EXPECT_TRUE(screen().scroll_view()->isHidden());
  EXPECT_FALSE(screen().loading()->isHidden());
  EXPECT_TRUE(screen().loading()->is_animating());
  EXPECT_FALSE(screen().refreshing_data()->isHidden());
  auto* blank = screen().blank_slate_image();
  EXPECT_EQ(screen().view()->children().last(), blank);  // above every other view
  EXPECT_EQ(ScreenHarness::tree(screen().view()).find("blank_slate")->frame,
            (platform::ui::Rect{40, 260, 219, 107}));
  std::cout << ScreenHarness::save_png(screen().view(), "idle_refreshing_blank_slate") << "\n";

  refresh_with({});
  EXPECT_FALSE(screen().blank_slate_image()->isHidden());  // nothing to fetch: it stays
  EXPECT_TRUE(screen().loading()->isHidden());
  EXPECT_FALSE(screen().loading()->is_animating());
  EXPECT_TRUE(screen().refreshing_data()->isHidden());
  std::cout << ScreenHarness::save_png(screen().view(), "idle_blank_slate") << "\n";

  refresh_with({make_screencast(1, UploadingState::uploaded)});
  // Once the list has had an entry, blank_slate_image() returns null and the old view stays
  // hidden.
  EXPECT_FALSE(screen().blank_slate_image());
  EXPECT_TRUE(blank->isHidden());

  // Deleting the only entry empties the list, yet the blank slate does not come back.
  list_.delete_(list_.screencasts().front());
  loop_.run_until_idle();
  EXPECT_TRUE(list_.screencasts().empty());
  EXPECT_FALSE(screen().blank_slate_image());
  EXPECT_TRUE(blank->isHidden());
}

// A list that could not be fetched is said to be so, never shown as empty, and can be asked for
// again from the screen.
TEST_F(IdleViewControllerTest, AFailedFetchSaysSoAndCanBeTriedAgain) {
  screen();
  refresh_fails();  // the first fetch: no blank slate saying there are no videos
  ASSERT_TRUE(shows_load_failure());
  EXPECT_EQ(screen().load_failed_message()->string_value(), "Your videos couldn't be loaded.");
  EXPECT_EQ(screen().try_again_button()->title(), "Try Again");
  EXPECT_TRUE(screen().blank_slate_image()->isHidden());
  EXPECT_TRUE(screen().scroll_view()->isHidden());
  EXPECT_TRUE(screen().loading()->isHidden());
  std::cout << ScreenHarness::save_png(screen().view(), "idle_load_failed") << "\n";

  // Try Again starts a new fetch. The failed callback was already removed, so exactly one callback
  // now waits.
  screen().try_again_button()->perform_click();
  loop_.run_until_idle();
  ASSERT_EQ(client_.lists.size(), 1u);
  EXPECT_FALSE(shows_load_failure());
  EXPECT_FALSE(screen().loading()->isHidden());
  refresh_with({});  // succeeds, with nothing in it: now the blank slate is true
  EXPECT_FALSE(shows_load_failure());
  EXPECT_FALSE(screen().blank_slate_image()->isHidden());

  // A later reload that fails leaves no blank list behind either.
  refresh_with({make_screencast(1, UploadingState::uploaded, "steelblue")});
  // A failure after a successful load hides the list and shows the failure message again.
  refresh_fails();
  EXPECT_TRUE(shows_load_failure());
  EXPECT_TRUE(screen().scroll_view()->isHidden());
  screen().try_again_button()->perform_click();
  // Here refresh_with answers the fetch that Try Again started, since one is already waiting.
  refresh_with({make_screencast(1, UploadingState::uploaded, "steelblue")});
  EXPECT_FALSE(shows_load_failure());
  EXPECT_FALSE(screen().scroll_view()->isHidden());
  EXPECT_EQ(shown_ids(), std::vector<std::string>{"s1"});
}

TEST_F(IdleViewControllerTest, RefreshingHidesTheList) {
  refresh_with({make_screencast(1, UploadingState::uploaded, "steelblue")});
  // The refreshing calls are made on the controller directly, with no fetch involved.
  list_.started_refreshing();
  loop_.run_until_idle();
  EXPECT_TRUE(screen().scroll_view()->isHidden());
  EXPECT_FALSE(screen().loading()->isHidden());
  EXPECT_FALSE(screen().refreshing_data()->isHidden());
  std::cout << ScreenHarness::save_png(screen().view(), "idle_refreshing") << "\n";
  list_.finished_refreshing();
  loop_.run_until_idle();
  EXPECT_FALSE(screen().scroll_view()->isHidden());
  EXPECT_TRUE(screen().loading()->isHidden());
}

TEST_F(IdleViewControllerTest, TheSettingsMenusItems) {
  refresh_with({});
  Menu* menu = screen().settings_button()->menu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->qmenu()->title().toStdString(), "Menu");
  const std::vector<std::string> titles = {"Preferences:",
                                           " Launch Quorbly on Login",
                                           " Copy video link when recording finishes",
                                           "",
                                           " Help",
                                           " Feedback",
                                           " Check For Updates...",
                                           "",
                                           " Log Out (ann@quorbly.localhost)",
                                           " Quit"};
  // Index 0 is a disabled label, indices 3 and 7 are separators, and only index 9, Quit, carries
  // Ctrl+Q.
  ASSERT_EQ(menu->number_of_items(), static_cast<int>(titles.size()));
  for (int i = 0; i < menu->number_of_items(); ++i) {
    QAction* item = menu->item_at(i);
    EXPECT_EQ(item->isSeparator() ? "" : item->text().toStdString(), titles[i]) << i;
    EXPECT_EQ(item->isCheckable() && item->isChecked(), i == 2) << i;  // copying is on by default
    EXPECT_EQ(item->isEnabled(), i != 0) << i;
    EXPECT_EQ(item->shortcut().toString().toStdString(), i == 9 ? "Ctrl+Q" : "") << i;
  }

  // Launch on Login: turned on from the menu, then by the question elsewhere.
  screen().launch_on_startup_menu()->trigger();
  EXPECT_TRUE(Menu::state(screen().launch_on_startup_menu()));
  EXPECT_EQ(login_item_, std::vector<bool>{true});
  // Toggling the config directly updates the menu's check as well.
  config_->toggle_autolaunch();
  EXPECT_FALSE(Menu::state(screen().launch_on_startup_menu()));
  // With the alert answered 0, the dialog turns launch on login back on, and the menu follows.
  alerts_.answer = 0;
  config_->display_dialog_if_needed();
  EXPECT_TRUE(Menu::state(screen().launch_on_startup_menu()));

  // Copy video link: twice leaves it as it was.
  screen().auto_copy_to_clipboard()->trigger();
  EXPECT_FALSE(Menu::state(screen().auto_copy_to_clipboard()));
  EXPECT_FALSE(UserConfig(*defaults_).auto_copies_to_clipboard());
  screen().auto_copy_to_clipboard()->trigger();
  EXPECT_TRUE(Menu::state(screen().auto_copy_to_clipboard()));
  EXPECT_TRUE(UserConfig(*defaults_).auto_copies_to_clipboard());

  // Items 4 and 5 open the help and feedback pages under the service address through the URL
  // opener, and item 6 calls check_for_updates.
  menu->item_at(4)->trigger();
  menu->item_at(5)->trigger();
  EXPECT_EQ(browser_.opened(), (std::vector<std::string>{"https://quorbly.localhost/help",
                                                         "https://quorbly.localhost/feedback"}));
  menu->item_at(6)->trigger();
  EXPECT_EQ(update_checks_, 1);

  std::vector<std::string> posted;
  auto logout = platform::core::observe(
      LogoutNow, [&](const platform::core::Notification& n) { posted.push_back(n.name); });
  screen().sign_out_menu_item()->trigger();
  EXPECT_EQ(posted, std::vector<std::string>{LogoutNow});
  // Another account signs in.
  email_ = "bob@quorbly.localhost";
  // On the sign-in notice the sign-out title is rebuilt from user_email, which now returns the new
  // address.
  platform::core::post(UserLoggedIn);
  EXPECT_EQ(screen().sign_out_menu_item()->text().toStdString(),
            " Log Out (bob@quorbly.localhost)");
  menu->item_at(9)->trigger();
  EXPECT_EQ(terminations_, 1);
}

// The system refuses the login item: the mark chosen in the menu comes back off, and the user is
// told why.
TEST_F(IdleViewControllerTest, LaunchOnLoginRefusedByTheSystemShowsOff) {
  // The config is replaced before the screen is built, so the screen's auto_launch_config service
  // returns this one. Its hook reports an error and its second function returns false.
  config_ = std::make_unique<AutoLaunchConfig>(
      *defaults_, alerts_,
      AutoLaunchConfig::LoginItem{
          [](bool) { return std::optional<std::string>("cannot create the folder"); },
          [] { return false; }});
  refresh_with({});
  QAction* item = screen().launch_on_startup_menu();
  item->trigger();
  loop_.run_until_idle();
  // The check comes back off, and exactly one alert is shown with the refusal message.
  EXPECT_FALSE(Menu::state(item));
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].message, "Quorbly can't launch on login");
}

TEST_F(IdleViewControllerTest, TheRecordButtonForgetsTheLastAreaAndAsksForInputs) {
  refresh_with({});
  // A stored area that the record button has to remove.
  defaults_->store_setting("selected_area", std::vector<double>{0, 0, 400, 300});
  std::vector<std::string> posted;
  auto choose = platform::core::observe(
      ChooseInput, [&](const platform::core::Notification& n) { posted.push_back(n.name); });
  // Clicking posts ChooseInput and removes the stored selected_area.
  screen().start_recording()->perform_click();
  EXPECT_EQ(posted, std::vector<std::string>{ChooseInput});
  EXPECT_FALSE(defaults_->read_setting("selected_area"));
}

TEST_F(IdleViewControllerTest, TheSettingsButtonShowsItsMenuAndComesBackUnpressed) {
  refresh_with({make_screencast(1, UploadingState::uploaded, "steelblue")});
  wait_for_thumbnails();
  QWidget* root = screen().view();
  root->show();
  ScreenHarness::settle();
  SettingsButton* button = screen().settings_button();
  bool pressed_while_open = false;
  bool menu_was_visible = false;
  std::string screenshot;
  // The press below runs the menu's own loop and returns only after the menu closes. So this
  // timer, firing 50 ms later inside that loop, is what reads the state and closes the menu.
  QTimer::singleShot(50, [&] {
    QMenu* menu = button->menu()->qmenu();
    menu_was_visible = menu->isVisible();
    pressed_while_open = button->state() && button->is_highlighted();
    screenshot = ScreenHarness::save_png(menu, "idle_settings_menu");
    menu->close();
  });
  // A press at 9, 9, the middle of the 18 by 18 button, sent straight to the button without the
  // window system.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(9, 9), button->mapToGlobal(QPointF(9, 9)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  // These hold right after sendEvent, with no loop run, only because the timer fired inside the
  // menu's loop.
  EXPECT_TRUE(menu_was_visible);
  EXPECT_TRUE(pressed_while_open);
  // Once the menu has closed, the button is neither checked nor highlighted.
  EXPECT_FALSE(button->state());
  EXPECT_FALSE(button->is_highlighted());
  std::cout << screenshot << "\n";
}

}  // namespace
}  // namespace quorbly
