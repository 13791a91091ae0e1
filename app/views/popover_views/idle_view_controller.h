#pragma once

#include <QAction>

#include <functional>
#include <memory>
#include <string>

#include "app/lib/auto_launch_config.h"
#include "app/views/layout.h"
#include "app/views/screencast_row_view.h"
#include "app/views/settings_button.h"
#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "platform/core/url_opener.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace platform::core {
class UserDefaults;
}

namespace quorbly {

class Screencast;
class ScreencastsController;

// The popover's screen while a user is signed in and nothing is recorded: the screencasts as a
// list of rows, a spinner with "Refreshing data" while the list is fetched again, a blank-slate
// picture while the list has never had an entry, a way to try again when the list could not be
// fetched, the record button and the settings menu.
class IdleViewController : public platform::ui::ViewController, public Layout {
 public:
  struct Services {
    std::function<ScreencastsController*()> screencasts_controller;  // may answer null
    std::function<AutoLaunchConfig&()> auto_launch_config;
    std::function<std::string()> user_email;  // the signed-in user's address
    std::function<void()> check_for_updates;
    std::function<void()> terminate;
    platform::core::UrlOpener* url_opener = nullptr;        // required
    platform::core::UserDefaults* user_defaults = nullptr;  // required: the user's settings
    std::string service_address;  // the web service's scheme, host and port: Help and Feedback
    ScreencastRowView::Services rows;
  };

  static constexpr const char* kRowIdentifier = "screencast_row";

  explicit IdleViewController(Services services);
  ~IdleViewController() override;

  // Brings the screencast's row to the top of the visible list, once the list is on screen;
  // nothing when it is not listed.
  void scroll_to_screencast(const std::shared_ptr<Screencast>& screencast);

  // Actions.
  void choose_inputs();
  void toggle_autolaunch();
  void toggle_auto_copy_to_clipboard();
  void help();
  void feedback();
  void sign_out();
  void try_again();

  platform::ui::ProgressIndicator* loading() const { return loading_; }
  platform::ui::TextField* refreshing_data() const { return refreshing_data_; }
  platform::ui::TextField* load_failed_message() const { return load_failed_message_; }
  platform::ui::Button* try_again_button() const { return try_again_button_; }
  platform::ui::ScrollView* scroll_view() const { return scroll_view_; }
  platform::ui::TableView* table_view() const { return table_view_; }
  platform::ui::ImageView* blank_slate_image() const { return blank_slate_image_; }
  platform::ui::Button* start_recording() const { return start_recording_; }
  SettingsButton* settings_button() const { return settings_button_; }
  QAction* launch_on_startup_menu() const { return launch_on_startup_menu_; }
  QAction* auto_copy_to_clipboard() const { return auto_copy_to_clipboard_; }
  QAction* sign_out_menu_item() const { return sign_out_menu_item_; }

 protected:
  void load_view() override;
  void layout() override;
  // A scroll asked for while the list was not on screen is made once it is shown.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::size_t screencast_count() const;
  std::unique_ptr<platform::ui::Menu> settings_menu();
  QWidget* view_for_row(platform::ui::TableView& table, int row);
  void display_blank_slate_if_necessary();
  void screencasts_changed();
  void update_refreshing_state();
  void switch_to_refresh();
  void refreshed_finsished();
  void show_load_failure(bool failed);
  void update_sign_out_menu_item();
  void open_service_page(const char* path);
  void scroll_to_row_of(const Screencast* screencast);

  Services services_;
  ScreencastsController* screencasts_controller_ = nullptr;

  platform::ui::ProgressIndicator* loading_ = nullptr;
  platform::ui::TextField* refreshing_data_ = nullptr;
  platform::ui::TextField* load_failed_message_ = nullptr;
  platform::ui::Button* try_again_button_ = nullptr;
  platform::ui::ScrollView* scroll_view_ = nullptr;
  platform::ui::TableView* table_view_ = nullptr;
  platform::ui::ImageView* blank_slate_image_ = nullptr;
  platform::ui::Button* start_recording_ = nullptr;
  SettingsButton* settings_button_ = nullptr;
  QAction* launch_on_startup_menu_ = nullptr;
  QAction* auto_copy_to_clipboard_ = nullptr;
  QAction* sign_out_menu_item_ = nullptr;
  std::weak_ptr<Screencast> pending_scroll_;

  platform::core::ObservationBag observations_;
  platform::core::NotificationObserver logged_in_observer_;
  platform::core::WeakPtrFactory<IdleViewController> weak_factory_{this};
};

}  // namespace quorbly
