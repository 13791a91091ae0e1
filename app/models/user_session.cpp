/*
 * Holds the session's user and Google authentication under a mutex and moves them between memory
 * and the keychain. Keychain work goes through Keychain::in_turn: the first function gets the
 * keychain, and the second gets its result on the main queue. load_from_keychain captures a weak
 * pointer and the changes_ counter, so a late answer neither touches a destroyed session nor
 * undoes a newer sign-in or sign-out. authenticated checks and holds the user, then saves it.
 * take_loaded chooses between the two kinds of sign-out when the loaded user is not valid.
 */
#include "app/models/user_session.h"

#include "app/lib/notifications.h"
#include "app/models/google_auth.h"
#include "app/models/user.h"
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

// The token goes into a header of every request: one with a line break could never be sent.
bool token_can_be_sent(const User& user) {
  // A carriage return or a line feed alone is enough to refuse the token.
  return text_form(user.auth_token()).find_first_of("\r\n") == std::string::npos;
}

}  // namespace

void UserSession::register_logged_in_once() {
  defaults_.store_setting("logged_in_previously", std::string("yes"));
}

bool UserSession::is_logged_in() const {
  std::lock_guard lock(mutex_);
  // A user that is held but not valid counts as signed out.
  return user_ && user_->is_valid();
}

std::optional<std::string> UserSession::auth_token() const {
  std::lock_guard lock(mutex_);
  // A null token gives nothing, rather than the text form of null.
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

// Carries a keychain read back to the main queue. read_failed tells a keychain that could not be
// read apart from one that simply holds nothing.
struct UserSession::Stored {
  std::shared_ptr<const User> user;
  std::shared_ptr<GoogleAuth> google_auth;
  bool read_failed = false;
};

UserSession::Stored UserSession::read_stored_session(platform::net::Keychain& keychain) {
  Stored stored;
  stored.user = load_user_session_from_keychain(keychain, stored.read_failed);
  // After a failed read, no Google authentication is fetched, so the session holds neither value.
  if (!stored.read_failed) stored.google_auth = load_google_auth(stored.user);
  return stored;
}

void UserSession::load_from_keychain(std::function<void(UserSession&)> done) {
  // changes_ is copied now, and any sign-in or sign-out before the answer increments the member.
  // For example, the copy is 3, a sign-in makes the member 4, and the loaded session is dropped.
  platform::net::Keychain::in_turn<Stored>(
      &UserSession::read_stored_session, [weak = weak_factory_.get_weak_ptr(), changes = changes_,
                                          done = std::move(done)](Stored stored) {
        UserSession* self = weak.get();
        // The session was destroyed while the keychain was busy, so nothing is updated and `done`
        // is not called.
        if (!self) return;
        if (self->changes_ != changes) {
          platform::core::system_log(
              "The stored session came after a sign-in or sign-out: dropped");
          return;
        }
        self->take_loaded(std::move(stored));
        if (done) done(*self);
      });
}

void UserSession::take_loaded(Stored stored) {
  hold(stored.user, stored.google_auth);
  {
    // The flag gets its own lock after hold, because hold locks mutex_ itself and std::mutex
    // cannot be taken twice by one thread.
    std::lock_guard lock(mutex_);
    keychain_was_unreadable_ = stored.read_failed;
  }
  // A Google authentication held without a valid user also leads to a sign-out here.
  if (!is_logged_in()) {
    if (stored.read_failed) {
      // The stored session may be fine once the keychain answers again: keep it.
      logout_keeping_stored_session();
    } else {
      logout_and_delete_session();
    }
  }
}

bool UserSession::keychain_was_unreadable() const {
  std::lock_guard lock(mutex_);
  return keychain_was_unreadable_;
}

void UserSession::logout_keeping_stored_session() {
  // Incrementing changes_ first makes any keychain load still in flight drop its result.
  ++changes_;
  hold(nullptr, nullptr);
  platform::core::post(UserLoggedOut);
}

std::shared_ptr<const User> UserSession::load_user_session_from_keychain(
    platform::net::Keychain& keychain, bool& read_failed) {
  auto stored = keychain.get_password(KEYCHAIN_SERVICE_NAME, USER_SESSION_KEY_NAME);
  // Only a failed read sets read_failed. A missing or empty item is an ordinary signed-out state
  // and leads to deleting the items.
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
  // An item without an e-mail address counts as no Google sign-in.
  if (!google_auth->email_address()) return nullptr;
  // An account that signs in with a password is no Google account, whatever OAuth item is left.
  if (user && !user->password().is_null()) return nullptr;
  return google_auth;
}

std::optional<std::string> UserSession::authenticated(std::shared_ptr<const User> user,
                                                      std::shared_ptr<GoogleAuth> google_auth,
                                                      KeychainCallback stored) {
  // Both checks run before changes_ is incremented, so a refused user leaves the held values and
  // any pending load untouched.
  if (!user || !user->is_valid()) return kNotValidError;
  if (!token_can_be_sent(*user)) return kTokenError;
  const bool google_account = google_auth != nullptr;
  ++changes_;
  hold(std::move(user), std::move(google_auth));
  {
    // Someone is signed in now: a keychain that could not be read at launch is old news.
    std::lock_guard lock(mutex_);
    keychain_was_unreadable_ = false;
  }
  // The save comes after hold, because save_to_keychain writes the user it reads back through
  // user().
  save_to_keychain(std::move(stored));
  if (!google_account) {
    // The removal's outcome is only logged and never reaches `stored`.
    platform::net::Keychain::in_turn<platform::net::KeychainResult>(
        [](platform::net::Keychain&) { return GoogleAuth::remove_from_keychain(); },
        [](const platform::net::KeychainResult& removed) {
          if (!removed.success)
            platform::core::system_log("Could not remove the stored Google sign-in: " +
                                       removed.error);
        });
  }
  platform::core::trace("Success user authenticated");
  register_logged_in_once();
  return std::nullopt;
}

void UserSession::save_to_keychain(KeychainCallback stored) {
  // Serializes on the calling thread, so the keychain writes the text of the user held now, even
  // if the session changes before its turn.
  auto held = user();
  if (!held || !held->is_valid()) {
    if (stored) stored(std::string(kNotValidError));
    return;
  }
  platform::net::Keychain::in_turn<std::optional<std::string>>(
      [text = held->serialize()](platform::net::Keychain& keychain) -> std::optional<std::string> {
        auto written = keychain.set_password(KEYCHAIN_SERVICE_NAME, USER_SESSION_KEY_NAME, text);
        if (!written.success) return "Could not save the session to the keychain: " + written.error;
        return std::nullopt;
      },
      [stored = std::move(stored)](std::optional<std::string> error) {
        if (error) platform::core::system_log(*error);
        if (stored) stored(error);
      });
}

void UserSession::logout_and_delete_session(KeychainCallback deleted) {
  // Memory is cleared and UserLoggedOut is posted before the keychain is touched, so the sign-out
  // takes effect even while the keychain waits.
  logout_keeping_stored_session();
  platform::net::Keychain::in_turn<std::optional<std::string>>(
      [](platform::net::Keychain& keychain) -> std::optional<std::string> {
        std::optional<std::string> error;
        // Logs every failure but keeps only the first for `deleted`. Both deletions are tried even
        // when the first one fails.
        auto report = [&error](std::string text) {
          platform::core::system_log(text);
          if (!error) error = std::move(text);
        };
        auto removed_session =
            keychain.delete_password(KEYCHAIN_SERVICE_NAME, USER_SESSION_KEY_NAME);
        if (!removed_session.success)
          report("Could not delete the stored session: " + removed_session.error);
        auto removed = GoogleAuth::remove_from_keychain();
        if (!removed.success)
          report("Could not remove the stored Google sign-in: " + removed.error);
        return error;
      },
      [deleted = std::move(deleted)](std::optional<std::string> error) {
        if (deleted) deleted(error);
      });
}

}  // namespace quorbly
