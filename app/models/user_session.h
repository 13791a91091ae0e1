#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/weak_ptr.h"

namespace platform::core {
class UserDefaults;
}
namespace platform::net {
class Keychain;
}

namespace quorbly {

class GoogleAuth;
class User;

// The one session of the application: the signed-in user and, for a Google account, its Google
// authentication. It keeps the user in the keychain (service "Quorbly", account "usersession")
// and loads it at launch. The held values are replaced whole, under a lock, so the upload queue
// may read them while the main thread signs in or out. The keychain is only ever waited for off
// the main thread (it may wait minutes for its unlock prompt): its answers come back later, on the
// main queue.
class UserSession {
 public:
  static constexpr const char* KEYCHAIN_SERVICE_NAME = "Quorbly";
  static constexpr const char* USER_SESSION_KEY_NAME = "usersession";

  // Keeps its settings in `defaults`, which outlives it.
  explicit UserSession(platform::core::UserDefaults& defaults) : defaults_(defaults) {}
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  bool is_logged_in() const;
  // The held user's web-service token in its text form, or nothing.
  std::optional<std::string> auth_token() const;
  bool is_google_authenticated() const;
  std::shared_ptr<const User> user() const;
  std::shared_ptr<GoogleAuth> google_auth() const;

  // The outcome of a keychain write or delete: nothing, or why it failed.
  using KeychainCallback = std::function<void(const std::optional<std::string>& error)>;

  // Loads the stored session and then calls `done` on the main queue. When it holds no valid user
  // the stored items are deleted and UserLoggedOut is posted; when the keychain cannot be read the
  // session starts signed out (UserLoggedOut posted) but the stored items are kept for the next
  // launch. A sign-in or sign-out that comes before the keychain answers wins: the loaded session
  // is then dropped and `done` is not called.
  void load_from_keychain(std::function<void(UserSession&)> done);
  // Whether the last load could not read the keychain (it may answer at the next launch), until
  // someone signs in.
  bool keychain_was_unreadable() const;

  // Takes a newly signed-in user (and the Google authentication of a Google account) at once and
  // stores the user in the keychain, whose outcome `stored` hears later. A user that is not
  // valid, or whose token holds a line break (it could never be sent in a header), is refused
  // before anything changes: the error comes back and the session is as it was. When only the
  // keychain write fails, the session holds the user for this run. An e-mail sign-in also removes
  // an OAuth item left from an earlier Google attempt, so it can never pass for this account's.
  [[nodiscard]] std::optional<std::string> authenticated(std::shared_ptr<const User> user,
                                                         std::shared_ptr<GoogleAuth> google_auth,
                                                         KeychainCallback stored = {});
  // Writes the held user's keychain text, replacing the earlier one.
  void save_to_keychain(KeychainCallback stored = {});
  // Drops the user and the Google authentication and posts UserLoggedOut at once, also when
  // nothing was held or stored, and deletes both keychain items. A delete that fails is logged
  // and given to `deleted`.
  void logout_and_delete_session(KeychainCallback deleted = {});
  // Drops the user and the Google authentication and posts UserLoggedOut, but keeps the stored
  // items for the next launch.
  void logout_keeping_stored_session();

 private:
  struct Stored;
  // Reads both items; in the keychain's turn, off the main thread.
  static Stored read_stored_session(platform::net::Keychain& keychain);
  static std::shared_ptr<const User> load_user_session_from_keychain(
      platform::net::Keychain& keychain, bool& read_failed);
  // Stores "yes" under the setting "logged_in_previously".
  void register_logged_in_once();
  static std::shared_ptr<GoogleAuth> load_google_auth(const std::shared_ptr<const User>& user);
  void take_loaded(Stored stored);
  void hold(std::shared_ptr<const User> user, std::shared_ptr<GoogleAuth> google_auth);

  platform::core::UserDefaults& defaults_;
  mutable std::mutex mutex_;
  std::shared_ptr<const User> user_;
  std::shared_ptr<GoogleAuth> google_auth_;
  bool keychain_was_unreadable_ = false;
  // Counts the sign-ins and sign-outs, so a load that they overtook knows it. Main thread only.
  std::uint64_t changes_ = 0;
  platform::core::WeakPtrFactory<UserSession> weak_factory_{this};
};

}  // namespace quorbly
