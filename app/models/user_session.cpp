#include "app/models/user_session.h"

#include "app/lib/notifications.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "platform/net/keychain.h"

namespace quorbly {

namespace {

constexpr const char* kNotValidError =
    "Cannot save authentication to keychain because user is not valid";

constexpr const char* kTokenError =
    "Cannot save authentication to keychain because the user's token holds a line break";

platform::net::Keychain& keychain() {
  return platform::net::Keychain::standard();
}

// The token goes into a header of every request: one with a line break could never be sent.
bool token_can_be_sent(const User& user) {
  return text_form(user.auth_token()).find_first_of("\r\n") == std::string::npos;
}

}  // namespace

void UserSession::register_logged_in_once() {
  platform::core::UserDefaults::standard().store_setting("logged_in_previously",
                                                         std::string("yes"));
}

bool UserSession::is_logged_in() const {
  std::lock_guard lock(mutex_);
  return user_ && user_->is_valid();
}

std::optional<std::string> UserSession::auth_token() const {
  std::lock_guard lock(mutex_);
  if (!user_ || user_->auth_token().is_null()) return std::nullopt;
  return text_form(user_->auth_token());
}

bool UserSession::is_google_authenticated() const {
  std::lock_guard lock(mutex_);
  return google_auth_ != nullptr;
}

std::shared_ptr<const User> UserSession::user() const {
  std::lock_guard lock(mutex_);
  return user_;
}

std::shared_ptr<GoogleAuth> UserSession::google_auth() const {
  std::lock_guard lock(mutex_);
  return google_auth_;
}

void UserSession::hold(std::shared_ptr<const User> user, std::shared_ptr<GoogleAuth> google_auth) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
  google_auth_ = std::move(google_auth);
}

UserSession& UserSession::load_from_keychain() {
  bool read_failed = false;
  auto user = load_user_session_from_keychain(read_failed);
  auto google_auth = read_failed ? nullptr : load_google_auth(user);
  hold(user, google_auth);
  {
    std::lock_guard lock(mutex_);
    keychain_was_unreadable_ = read_failed;
  }
  if (!is_logged_in()) {
    if (read_failed) {
      // The stored session may be fine once the keychain answers again: keep it.
      logout_keeping_stored_session();
    } else {
      logout_and_delete_session();
    }
  }
  return *this;
}

bool UserSession::keychain_was_unreadable() const {
  std::lock_guard lock(mutex_);
  return keychain_was_unreadable_;
}

void UserSession::logout_keeping_stored_session() {
  hold(nullptr, nullptr);
  platform::core::post(UserLoggedOut);
}

std::shared_ptr<const User> UserSession::load_user_session_from_keychain(bool& read_failed) {
  auto stored = keychain().get_password(KEYCHAIN_SERVICE_NAME, USER_SESSION_KEY_NAME);
  read_failed = !stored.success;
  if (!stored.success) {
    platform::core::system_log("Could not read the stored session: " + stored.error);
    return nullptr;
  }
  if (!stored.password || stored.password->empty()) return nullptr;
  auto user = User::from_serialized(*stored.password);
  if (!token_can_be_sent(*user)) return nullptr;  // stored before such tokens were refused
  return user;
}

std::shared_ptr<GoogleAuth> UserSession::load_google_auth(const std::shared_ptr<const User>& user) {
  auto google_auth = GoogleAuth::fetch_from_keychain();
  if (!google_auth->email_address()) return nullptr;
  // An account that signs in with a password is no Google account, whatever OAuth item is left.
  if (user && !user->password().is_null()) return nullptr;
  return google_auth;
}

std::optional<std::string> UserSession::authenticated(std::shared_ptr<const User> user,
                                                      std::shared_ptr<GoogleAuth> google_auth) {
  if (!user || !user->is_valid()) return kNotValidError;
  if (!token_can_be_sent(*user)) return kTokenError;
  const bool google_account = google_auth != nullptr;
  hold(std::move(user), std::move(google_auth));
  auto error = save_to_keychain();
  if (error) platform::core::system_log(*error);
  if (!google_account) {
    auto removed = GoogleAuth::remove_from_keychain();
    if (!removed.success)
      platform::core::system_log("Could not remove the stored Google sign-in: " + removed.error);
  }
  platform::core::trace("Success user authenticated");
  register_logged_in_once();
  return error;
}

std::optional<std::string> UserSession::save_to_keychain() {
  auto held = user();
  if (!held || !held->is_valid()) return kNotValidError;
  auto stored =
      keychain().set_password(KEYCHAIN_SERVICE_NAME, USER_SESSION_KEY_NAME, held->serialize());
  if (!stored.success) return "Could not save the session to the keychain: " + stored.error;
  return std::nullopt;
}

std::optional<std::string> UserSession::logout_and_delete_session() {
  std::optional<std::string> error;
  auto report = [&error](std::string text) {
    platform::core::system_log(text);
    if (!error) error = std::move(text);
  };
  auto deleted = keychain().delete_password(KEYCHAIN_SERVICE_NAME, USER_SESSION_KEY_NAME);
  if (!deleted.success) report("Could not delete the stored session: " + deleted.error);
  auto removed = GoogleAuth::remove_from_keychain();
  if (!removed.success) report("Could not remove the stored Google sign-in: " + removed.error);
  logout_keeping_stored_session();
  return error;
}

}  // namespace quorbly
