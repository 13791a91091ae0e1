#include "app/app_delegate.h"

#include "app/api/web_api.h"
#include "app/controllers/interface_state.h"
#include "app/controllers/recording_controller.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/app_updater.h"
#include "app/lib/auto_launch_config.h"
#include "app/lib/notifications.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "app/views/menubar.h"
#include "app/views/popover_controller.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/system_sleep.h"
#include "platform/core/user_defaults.h"

namespace quorbly {

AppDelegate::AppDelegate(Services services) : services_(std::move(services)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  web_api_ = &services_.web_api();
  custom_observations();
  services_.interface_state();
  popover_controller_ = &services_.popover_controller();
  screencasts_controller_ = services_.screencasts_controller();
  recording_controller_ = &services_.recording_controller();
  follow_recording_for_sleep();
  menubar_ = std::make_unique<Menubar>(*this, *recording_controller_, web_api_->reachability(),
                                       services_.user_defaults);
  login_from_keychain();
  if (services_.app_updater) services_.app_updater();
}

void AppDelegate::custom_observations() {
  auto self = weak_factory_.get_weak_ptr();
  using platform::core::bind_weak;
  using platform::core::Notification;
  observers_.push_back(platform::core::observe(
      LogoutNow, bind_weak(self, [](AppDelegate& delegate, const Notification&) {
        delegate.services_.session->logout_and_delete_session();
      })));
  observers_.push_back(platform::core::observe(
      UserLoggedIn, bind_weak(self, [](AppDelegate& delegate, const Notification&) {
        if (delegate.screencasts_controller_)
          delegate.screencasts_controller_->refresh_screencasts();
      })));
  observers_.push_back(platform::core::observe(
      DisplayPopover, bind_weak(self, [](AppDelegate& delegate, const Notification&) {
        if (delegate.popover_controller_ && delegate.menubar_ &&
            !delegate.popover_controller_->displaying())
          delegate.menubar_->simulate_click();
      })));
  observers_.push_back(platform::core::observe(
      ReturnToIdleView, bind_weak(self, [](AppDelegate& delegate, const Notification&) {
        delegate.ask_about_launch_at_login_later();
      })));

  // Any sign-out while the automatic sign-in waits for its answer (the Cancel of its screen)
  // gives that answer up.
  observers_.push_back(platform::core::observe(
      UserLoggedOut, bind_weak(self, [](AppDelegate& delegate, const Notification&) {
        delegate.auto_signin_pending_ = false;
      })));

  if (services_.system_sleep) {
    services_.system_sleep->on_will_sleep(
        bind_weak(self, [](AppDelegate& delegate) { delegate.will_go_to_sleep_now(); }));
  }
}

void AppDelegate::ask_about_launch_at_login_later() {
  if (!services_.auto_launch_config) return;
  // A failure that returns to the idle screen has its alert queued before the notice: the question
  // is queued after it, and waits on a default-mode timer, which no alert that is up lets fire.
  platform::core::DispatchQueue::main().async(
      platform::core::bind_weak(weak_factory_.get_weak_ptr(), [](AppDelegate& delegate) {
        delegate.launch_at_login_question_ = platform::core::Timer::schedule(
            platform::core::Duration::zero(), false,
            platform::core::bind_weak(
                delegate.weak_factory_.get_weak_ptr(), [](AppDelegate& later) {
                  later.services_.auto_launch_config().display_dialog_if_needed();
                }));
      }));
}

void AppDelegate::follow_recording_for_sleep() {
  if (!services_.system_sleep) return;
  recording_observation_ = recording_controller_->state_machine().current_state_property().observe(
      [sleep = services_.system_sleep](const platform::core::StateMachine::State*,
                                       const platform::core::StateMachine::State* state) {
        if (!state) return;
        // Held from the start until the last file is written, so a stop asked for by the
        // sleep notice has time to finish.
        if (state->symbol() == "not_recording") {
          sleep->release_sleep_delay();
        } else {
          sleep->hold_sleep_delay("A recording is being written");
        }
      });
}

bool AppDelegate::still_signing_in(std::uint64_t attempt) const {
  return auto_signin_pending_ && attempt == auto_signin_attempt_;
}

void AppDelegate::login_from_keychain() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // The keychain may wait for its unlock prompt: the launch goes on meanwhile, and the sign-in
  // starts once the stored session is read, unless someone signed in or out in between.
  services_.session->load_from_keychain(platform::core::bind_weak(
      weak_factory_.get_weak_ptr(),
      [](AppDelegate& delegate, UserSession& session) { delegate.sign_in_with_stored(session); }));
}

void AppDelegate::sign_in_with_stored(UserSession& session) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  auto user = session.user();
  if (!user || !user->is_valid()) {
    if (session.keychain_was_unreadable()) {
      // Signed out for this run (the session said so); the stored session waits for the next.
      platform::core::system_log("The keychain could not be read: not signed in again");
      return;
    }
    failed_auto_signin();
    return;
  }
  platform::core::post(DisplayAutoSignin);
  const std::uint64_t attempt = ++auto_signin_attempt_;
  auto_signin_pending_ = true;
  if (session.is_google_authenticated()) {
    login_with_google(attempt);
  } else {
    login_with_email(attempt);
  }
}

void AppDelegate::login_with_google(std::uint64_t attempt) {
  platform::core::trace("Will try to auto-login with Google");
  auto self = weak_factory_.get_weak_ptr();
  // The refresh's outcome is not decisive: the user information request goes ahead anyway.
  services_.session->google_auth()->maybe_refresh(
      [self, attempt](bool, const std::optional<std::string>&) {
        if (AppDelegate* delegate = self.get()) delegate->fetch_google_user_info(attempt);
      });
}

void AppDelegate::fetch_google_user_info(std::uint64_t attempt) {
  if (!still_signing_in(attempt)) return;
  auto google_auth = services_.session->google_auth();
  if (!google_auth) {
    auto_signin_pending_ = false;
    return;
  }
  // Google turned the refresh token down, or turned a held token down: the account's
  // authorisation is gone for good. A refresh that did not get through proves nothing.
  const bool refresh_refused = google_auth->auth()->refresh_refused();
  const bool token_held = google_auth->access_token().has_value();
  auto self = weak_factory_.get_weak_ptr();
  web_api_->fetch_google_user_info(
      google_auth, WebAPI::GoogleUserInfoOutcomeCallback(
                       [self, attempt, refresh_refused, token_held](
                           bool success, std::shared_ptr<GoogleUserInfo> info, bool refused) {
                         AppDelegate* delegate = self.get();
                         if (!delegate || !delegate->still_signing_in(attempt)) return;
                         if (!success || !info) {
                           platform::core::system_log("Failed to fetch user info from Google");
                           delegate->failed_auto_signin(refresh_refused || (refused && token_held));
                           return;
                         }
                         delegate->login_with_google_info(attempt, *info);
                       }));
}

void AppDelegate::login_with_google_info(std::uint64_t attempt, const GoogleUserInfo& info) {
  auto self = weak_factory_.get_weak_ptr();
  web_api_->login_or_create_user_with_google_info(
      info, WebAPI::UserOutcomeCallback([self, attempt](bool success, std::shared_ptr<User> user,
                                                        bool refused) {
        AppDelegate* delegate = self.get();
        if (!delegate || !delegate->still_signing_in(attempt)) return;
        if (!success || !user) {
          platform::core::system_log("Failed to login or register with Quorbly via Google");
          delegate->failed_auto_signin(refused);
          return;
        }
        delegate->user_was_signed_in(user, delegate->services_.session->google_auth());
      }));
}

void AppDelegate::login_with_email(std::uint64_t attempt) {
  platform::core::trace("Will try to auto-login with email and pass");
  auto stored = services_.session->user();
  auto self = weak_factory_.get_weak_ptr();
  web_api_->login_with_email_and_pass(
      text_form(stored->email()), text_form(stored->password()),
      WebAPI::UserOutcomeCallback(
          [self, attempt, stored](bool success, std::shared_ptr<User> user, bool refused) {
            AppDelegate* delegate = self.get();
            if (!delegate || !delegate->still_signing_in(attempt)) return;
            if (!success || !user) {
              delegate->failed_auto_signin(refused);
              return;
            }
            // The reply carries no password; the stored session keeps it for the next launch.
            user->set_password(stored->password());
            delegate->user_was_signed_in(user, nullptr);
          }));
}

void AppDelegate::failed_auto_signin(bool credentials_refused) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  auto_signin_pending_ = false;
  if (credentials_refused) {
    services_.session->logout_and_delete_session();
  } else {
    platform::core::system_log("Could not sign in again now; the stored session is kept");
    services_.session->logout_keeping_stored_session();
  }
}

void AppDelegate::user_was_signed_in(std::shared_ptr<const User> user,
                                     std::shared_ptr<GoogleAuth> google_auth) {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  auto_signin_pending_ = false;
  // The session refuses a user that is not valid: nobody is signed in then.
  if (!user || !user->is_valid()) {
    failed_auto_signin(false);
    return;
  }
  // A write that fails leaves the user signed in for this run; the session logs why.
  (void)services_.session->authenticated(std::move(user), std::move(google_auth));
  platform::core::post(UserLoggedIn);
}

void AppDelegate::app_clicked() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (popover_controller_) popover_controller_->toggle();
}

void AppDelegate::will_go_to_sleep_now() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  if (recording_controller_ && recording_controller_->is_recording())
    platform::core::post(StopRecording);
}

}  // namespace quorbly
