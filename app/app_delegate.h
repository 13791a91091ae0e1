#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/views/click_delegate.h"
#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"

namespace platform::core {
class SystemSleep;
class UserDefaults;
}  // namespace platform::core

namespace quorbly {

class AppUpdater;
class AutoLaunchConfig;
class GoogleAuth;
class GoogleUserInfo;
class InterfaceState;
class Menubar;
class PopoverController;
class RecordingController;
class ScreencastsController;
class User;
class UserSession;
class WebAPI;

// The application's spine: builds every long-lived object, in a fixed order, once launching
// has finished; signs the stored user in again; owns the application-wide observers; and stops a
// recording before the system sleeps.
class AppDelegate : public ClickDelegate {
 public:
  // What the launch makes or reaches, each at its own step (the application's come from
  // AppServices).
  struct Services {
    std::function<WebAPI&()> web_api;
    std::function<InterfaceState&()> interface_state;
    std::function<PopoverController&()> popover_controller;
    std::function<std::unique_ptr<ScreencastsController>()> screencasts_controller;
    std::function<RecordingController&()> recording_controller;
    UserSession* session = nullptr;
    std::function<AutoLaunchConfig&()> auto_launch_config;  // none: the question is not asked
    std::function<AppUpdater&()> app_updater;               // none: no update checks
    platform::core::SystemSleep* system_sleep = nullptr;    // none: sleep is not watched
    platform::core::UserDefaults* user_defaults = nullptr;  // none: the tray's window is not kept
  };
  explicit AppDelegate(Services services);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  void applicationDidFinishLaunching();
  void custom_observations();
  void login_from_keychain();
  // Ends the automatic sign-in signed out. The stored session is deleted when the credentials
  // were turned down; after a failure on the way (no connection, a locked keychain, a server
  // fault) it is kept so the next launch tries again.
  void failed_auto_signin(bool credentials_refused = true);
  void user_was_signed_in(std::shared_ptr<const User> user,
                          std::shared_ptr<GoogleAuth> google_auth = nullptr);
  void app_clicked() override;
  void will_go_to_sleep_now();

  ScreencastsController* screencasts_controller() const { return screencasts_controller_.get(); }
  Menubar* menubar() const { return menubar_.get(); }
  PopoverController* popover_controller() const { return popover_controller_; }
  // Whether an automatic sign-in is waiting for its answer.
  bool is_signing_in() const { return auto_signin_pending_; }

 private:
  // True while the answer for `attempt` is still wanted (no sign-out came in between).
  bool still_signing_in(std::uint64_t attempt) const;
  // The automatic sign-in with the session read from the keychain.
  void sign_in_with_stored(UserSession& session);
  void login_with_google(std::uint64_t attempt);
  void fetch_google_user_info(std::uint64_t attempt);
  void login_with_google_info(std::uint64_t attempt, const GoogleUserInfo& info);
  void login_with_email(std::uint64_t attempt);
  void follow_recording_for_sleep();
  // The launch-at-login question of a return to the idle screen, once the alerts queued before it
  // have been answered.
  void ask_about_launch_at_login_later();

  Services services_;
  WebAPI* web_api_ = nullptr;
  PopoverController* popover_controller_ = nullptr;
  std::unique_ptr<ScreencastsController> screencasts_controller_;
  RecordingController* recording_controller_ = nullptr;
  std::unique_ptr<Menubar> menubar_;

  std::uint64_t auto_signin_attempt_ = 0;
  bool auto_signin_pending_ = false;
  std::vector<platform::core::NotificationObserver> observers_;
  platform::core::Observation recording_observation_;
  platform::core::Timer launch_at_login_question_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<AppDelegate> weak_factory_{this};
};

}  // namespace quorbly
