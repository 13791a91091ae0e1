/*
 * Drives the idle popover screen. layout builds the spinner, the failure message, the try-again
 * button, the table inside a scroll view, and the header with the record button and settings menu.
 * load_view then gets the ScreencastsController once from services_ and subscribes to its
 * refreshing, list and load-failed changes. Each change hops to the main queue and re-enters
 * through a weak pointer, so replies that arrive after destruction are dropped. The table pulls
 * its row count and row views through callbacks that read that controller directly. A scroll asked
 * for while the list is hidden waits in pending_scroll_ until the scroll view's Show event.
 */
#include "app/views/popover_views/idle_view_controller.h"

#include <QEvent>

#include "app/controllers/screencasts_controller.h"
#include "app/lib/config.h"
#include "app/lib/notifications.h"
#include "app/lib/screen_area_selector.h"
#include "app/lib/user_config.h"
#include "platform/core/bundle_info.h"
#include "platform/core/dispatch.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::core::bind_weak;
using platform::ui::Button;
using platform::ui::ImageView;
using platform::ui::Menu;
using platform::ui::ProgressIndicator;
using platform::ui::ScrollView;
using platform::ui::TableView;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

IdleViewController::IdleViewController(Services services)
    : ViewController("idle_view"), services_(std::move(services)) {}

IdleViewController::~IdleViewController() {
  // The subscriptions end here in the destructor body, before any member, the weak factory
  // included, is destroyed.
  observations_.clear();
}

std::size_t IdleViewController::screencast_count() const {
  // The count is zero before load_view or when the services gave no controller; the table and the
  // blank slate then both see an empty list.
  return screencasts_controller_ ? screencasts_controller_->count() : 0;
}

void IdleViewController::layout() {
  auto weak = weak_factory_.get_weak_ptr();
  loading_ = ViewBuilder::subview<ProgressIndicator>("loading");
  refreshing_data_ = ViewBuilder::subview<TextField>("refreshing_data", {{"editable", false}});
  load_failed_message_ = ViewBuilder::subview<TextField>("load_failed", {{"editable", false}});
  try_again_button_ = ViewBuilder::subview<Button>("try_again");
  try_again_button_->on_action({weak, &IdleViewController::try_again});
  scroll_view_ = ViewBuilder::subview<ScrollView>("scroll_view");
  table_view_ = ViewBuilder::subview<TableView>("table_view");
  table_view_->set_data_source(
      [weak] {
        IdleViewController* screen = weak.get();
        // The table asks often: the list is never copied for it.
        return screen ? static_cast<int>(screen->screencast_count()) : 0;
      },
      [weak](TableView& table, int row) -> QWidget* {
        // A row asked for after the screen is gone gets no view.
        IdleViewController* screen = weak.get();
        return screen ? screen->view_for_row(table, row) : nullptr;
      });
  table_view_->add_table_column("actions");
  table_view_->set_header_visible(false);
  scroll_view_->set_document_view(table_view_);
  // The filter lets eventFilter see the list's Show event and run a pending scroll.
  scroll_view_->installEventFilter(this);
  // settings_menu also subscribes to auto-launch changes and UserLoggedIn, so those subscriptions
  // begin when the header is laid out.
  popover_header(false, [&] {
    start_recording_ = ViewBuilder::subview<Button>("start_recording");
    start_recording_->on_action({weak, &IdleViewController::choose_inputs});
    auto menu = settings_menu();
    settings_button_ = ViewBuilder::subview<SettingsButton>("settings_button");
    settings_button_->set_menu(std::move(menu));
  });
}

void IdleViewController::load_view() {
  // The controller is resolved before the base load_view because the widgets that layout builds
  // and the table's callbacks read screencasts_controller_.
  screencasts_controller_ =
      services_.screencasts_controller ? services_.screencasts_controller() : nullptr;
  ViewController::load_view();
  auto weak = weak_factory_.get_weak_ptr();
  // The list announces its changes on the main thread; any other thread's hop there.
  auto on_main = [weak](void (IdleViewController::*method)()) {
    return [weak, method](const auto&, const auto&) {
      platform::core::on_main_queue([weak, method] {
        if (IdleViewController* screen = weak.get()) (screen->*method)();
      });
    };
  };
  if (screencasts_controller_) {
    // Refreshing changes and load failures both go to update_refreshing_state, which decides
    // between the spinner, the failure widgets and the list.
    observations_.add(screencasts_controller_->observe_refreshing(
        on_main(&IdleViewController::update_refreshing_state)));
    observations_.add(screencasts_controller_->observe_screencasts(
        on_main(&IdleViewController::screencasts_changed)));
    observations_.add(screencasts_controller_->observe_load_failed(
        on_main(&IdleViewController::update_refreshing_state)));
  }
  // Both run once here so the first frame matches the controller's current state without waiting
  // for a change.
  display_blank_slate_if_necessary();
  update_refreshing_state();
}

std::unique_ptr<Menu> IdleViewController::settings_menu() {
  auto weak = weak_factory_.get_weak_ptr();
  auto menu = std::make_unique<Menu>("Menu");
  // This item has no action, so it only labels the entries below it.
  menu->add_item("Preferences:", {});
  launch_on_startup_menu_ =
      menu->add_item(" Launch " + platform::core::BundleInfo::name() + " on Login",
                     {weak, &IdleViewController::toggle_autolaunch});
  auto_copy_to_clipboard_ =
      menu->add_item(" Copy video link when recording finishes",
                     {weak, &IdleViewController::toggle_auto_copy_to_clipboard});
  // The check mark starts from the stored user setting.
  Menu::set_state(auto_copy_to_clipboard_,
                  UserConfig(*services_.user_defaults).auto_copies_to_clipboard());
  menu->add_separator();
  menu->add_item(" Help", {weak, &IdleViewController::help});
  menu->add_item(" Feedback", {weak, &IdleViewController::feedback});
  menu->add_item(" Check For Updates...", {weak, [](IdleViewController& screen) {
                                             if (screen.services_.check_for_updates)
                                               screen.services_.check_for_updates();
                                           }});
  menu->add_separator();
  // The title is a placeholder until update_sign_out_menu_item fills in the email a few lines
  // below.
  sign_out_menu_item_ = menu->add_item(" Log Out ()", {weak, &IdleViewController::sign_out});
  menu->add_item(" Quit",
                 {weak,
                  [](IdleViewController& screen) {
                    if (screen.services_.terminate) screen.services_.terminate();
                  }},
                 "q");

  // Without an auto-launch config the launch item stays unchecked and toggling it does nothing.
  if (services_.auto_launch_config) {
    AutoLaunchConfig& config = services_.auto_launch_config();
    Menu::set_state(launch_on_startup_menu_, config.launches_on_login());
    // The observer receives the old and the new value; only the new one sets the check mark.
    observations_.add(config.observe_launches_on_login([weak](bool, bool on) {
      platform::core::on_main_queue([weak, on] {
        if (IdleViewController* screen = weak.get())
          Menu::set_state(screen->launch_on_startup_menu_, on);
      });
    }));
  }
  update_sign_out_menu_item();
  // The email is read again on each UserLoggedIn, so the item follows an account change while this
  // menu lives.
  logged_in_observer_ = platform::core::observe(
      UserLoggedIn,
      bind_weak(weak, [](IdleViewController& screen, const platform::core::Notification&) {
        screen.update_sign_out_menu_item();
      }));
  return menu;
}

void IdleViewController::update_sign_out_menu_item() {
  // With no user_email service the title becomes " Log Out ()".
  const std::string email = services_.user_email ? services_.user_email() : std::string();
  Menu::set_title(sign_out_menu_item_, " Log Out (" + email + ")");
}

QWidget* IdleViewController::view_for_row(TableView& table, int row) {
  // A negative row, a missing controller, or a row for which screencast_at answers nothing gets a
  // null view.
  if (row < 0 || !screencasts_controller_) return nullptr;
  auto screencast = screencasts_controller_->screencast_at(static_cast<std::size_t>(row));
  if (!screencast) return nullptr;
  // Views are recycled by identifier. A new row view is made only when the table has none to
  // reuse, and it is tagged so a later make_view can return it.
  auto* view = static_cast<ScreencastRowView*>(table.make_view(kRowIdentifier));
  if (!view) {
    view = new ScreencastRowView(nullptr, services_.rows);  // the table takes it
    TableView::set_identifier(view, kRowIdentifier);
  }
  view->set_screencast(std::move(screencast));
  return view;
}

void IdleViewController::display_blank_slate_if_necessary() {
  // The image is shown only for an empty list and only once; a non-null pointer prevents a second
  // image.
  if (screencast_count() > 0 || blank_slate_image_) return;
  QWidget* root = view();
  blank_slate_image_ = new ImageView(root);  // owned by the root view
  ViewBuilder::set_style_name(blank_slate_image_, "blank_slate");
  ViewBuilder::apply_style(blank_slate_image_);
  blank_slate_image_->show();
  blank_slate_image_->raise();
}

void IdleViewController::screencasts_changed() {
  table_view_->reload_data();
  // Once a screencast exists the image is hidden and the pointer dropped. The hidden widget stays
  // owned by the root view, and only load_view calls display_blank_slate_if_necessary, so a later
  // empty list does not bring the image back.
  if (screencast_count() > 0 && blank_slate_image_) {
    blank_slate_image_->hide();
    blank_slate_image_ = nullptr;
  }
}

void IdleViewController::update_refreshing_state() {
  // A refresh takes precedence over a failed load: while a new fetch runs, the failure widgets are
  // hidden.
  if (screencasts_controller_ && screencasts_controller_->is_refreshing()) {
    switch_to_refresh();
  } else {
    refreshed_finsished();
  }
}

void IdleViewController::switch_to_refresh() {
  show_load_failure(false);
  scroll_view_->hide();
  loading_->show();
  loading_->start_animation();
  refreshing_data_->show();
}

void IdleViewController::refreshed_finsished() {
  loading_->hide();
  loading_->stop_animation();
  refreshing_data_->hide();
  // A list that could not be fetched is not an empty one: no blank slate, no blank list.
  const bool failed = screencasts_controller_ && screencasts_controller_->load_failed();
  show_load_failure(failed);
  // After a failed load the list stays hidden and only the failure message and Try Again show.
  scroll_view_->setVisible(!failed);
  table_view_->reload_data();
}

void IdleViewController::show_load_failure(bool failed) {
  load_failed_message_->setVisible(failed);
  try_again_button_->setVisible(failed);
  // The blank slate is shown or hidden opposite to the failure, and only if it exists.
  if (blank_slate_image_) blank_slate_image_->setVisible(!failed);
}

void IdleViewController::try_again() {
  if (screencasts_controller_) screencasts_controller_->refresh_screencasts();
}

void IdleViewController::scroll_to_screencast(const std::shared_ptr<Screencast>& screencast) {
  if (!screencast) return;
  // A list off screen (or not built yet) has no scroll range: the scroll waits until it is shown.
  if (!is_view_loaded() || !scroll_view_->isVisible()) {
    // Only a weak reference is kept, so a screencast released before the list appears is not
    // scrolled to.
    pending_scroll_ = screencast;
    return;
  }
  pending_scroll_.reset();
  scroll_to_row_of(screencast.get());
}

void IdleViewController::scroll_to_row_of(const Screencast* screencast) {
  if (!screencasts_controller_) return;
  // Rows are matched by object identity, not by value: the screencast given must be the very
  // object the controller lists.
  const auto list = screencasts_controller_->screencasts();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() != screencast) continue;
    const int row = static_cast<int>(i);
    // The row is scrolled to the top only when the table yields a view for it.
    if (table_view_->view_at_row(row, true)) table_view_->scroll_row_to_top(row);
    return;
  }
}

bool IdleViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_view_ && event->type() == QEvent::Show) {
    if (auto screencast = pending_scroll_.lock()) {
      // The pending scroll is cleared before posting, so a second Show does not schedule it twice.
      // The re-entry through scroll_to_screencast checks visibility again.
      pending_scroll_.reset();
      // Once the show has sized the list.
      platform::core::on_main_queue(bind_weak(
          weak_factory_.get_weak_ptr(),
          [screencast](IdleViewController& screen) { screen.scroll_to_screencast(screencast); }));
    }
  }
  return ViewController::eventFilter(watched, event);
}

void IdleViewController::choose_inputs() {
  // The stored selection area is reset on the user defaults before ChooseInput is posted.
  ScreenAreaSelector::reset_selection_area(*services_.user_defaults);
  platform::core::post(ChooseInput);
}

void IdleViewController::toggle_autolaunch() {
  if (services_.auto_launch_config) services_.auto_launch_config().toggle_autolaunch();
}

void IdleViewController::toggle_auto_copy_to_clipboard() {
  // The toggle's answer becomes the check mark, so the menu shows the stored value.
  Menu::set_state(auto_copy_to_clipboard_,
                  UserConfig(*services_.user_defaults).toggle_auto_copy_to_clipboard());
}

void IdleViewController::open_service_page(const char* path) {
  // The path is appended to service_address as is, for example service_address followed by
  // "/help".
  services_.url_opener->open(services_.service_address + path);
}

void IdleViewController::help() {
  open_service_page("/help");
}

void IdleViewController::feedback() {
  open_service_page("/feedback");
}

void IdleViewController::sign_out() {
  // This only posts LogoutNow; the sign-out itself is left to whatever observes that notification.
  platform::core::post(LogoutNow);
}

}  // namespace quorbly
