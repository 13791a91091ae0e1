#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/models/google_auth.h"
#include "app/models/user.h"

namespace quorbly {

// The one session of the application: the signed-in user and, for a Google account, its Google
// authentication. It keeps the user in the keychain (service "Quorbly", account "usersession")
// and loads it at launch. The held values are replaced whole, under a lock, so the upload queue
// may read them while the main thread signs in or out.
class UserSession {
 public:
  static constexpr const char* KEYCHAIN_SERVICE_NAME = "Quorbly";
  static constexpr const char* USER_SESSION_KEY_NAME = "usersession";

  // Stores "yes" under the setting "logged_in_previously".
  static void register_logged_in_once();

  UserSession() = default;
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  bool is_logged_in() const;
  // The held user's web-service token in its text form, or nothing.
  std::optional<std::string> auth_token() const;
  bool is_google_authenticated() const;
  std::shared_ptr<const User> user() const;
  std::shared_ptr<GoogleAuth> google_auth() const;

  // Loads the stored session. When it holds no valid user the stored items are deleted and
  // UserLoggedOut is posted; when the keychain cannot be read the session starts signed out
  // (UserLoggedOut posted) but the stored items are kept for the next launch.
  UserSession& load_from_keychain();
  // Whether the last load could not read the keychain (it may answer at the next launch).
  bool keychain_was_unreadable() const;

  // Takes a newly signed-in user (and the Google authentication of a Google account) and stores
  // the user. A user that is not valid, or whose token holds a line break (it could never be sent
  // in a header), is refused before anything changes: the error comes back and the session is as
  // it was. When only the keychain write fails, the session holds the user
  // for this run and the error comes back too. An e-mail sign-in also removes an OAuth item left
  // from an earlier Google attempt, so it can never pass for this account's.
  [[nodiscard]] std::optional<std::string> authenticated(std::shared_ptr<const User> user,
                                                         std::shared_ptr<GoogleAuth> google_auth);
  // Writes the held user's keychain text, replacing the earlier one.
  [[nodiscard]] std::optional<std::string> save_to_keychain();
  // Deletes both keychain items, drops the user and the Google authentication and posts
  // UserLoggedOut, also when nothing was held or stored. A delete that fails is logged and
  // returned.
  std::optional<std::string> logout_and_delete_session();
  // Drops the user and the Google authentication and posts UserLoggedOut, but keeps the stored
  // items for the next launch.
  void logout_keeping_stored_session();

 private:
  std::shared_ptr<const User> load_user_session_from_keychain(bool& read_failed);
  std::shared_ptr<GoogleAuth> load_google_auth(const std::shared_ptr<const User>& user);
  void hold(std::shared_ptr<const User> user, std::shared_ptr<GoogleAuth> google_auth);

  mutable std::mutex mutex_;
  std::shared_ptr<const User> user_;
  std::shared_ptr<GoogleAuth> google_auth_;
  bool keychain_was_unreadable_ = false;
};

}  // namespace quorbly
