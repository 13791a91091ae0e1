#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/event_loop.h"
#include "platform/net/keychain.h"
#include "platform/net/oauth2_settings.h"

namespace platform::net {

// An OAuth 2 authorisation: the tokens of one signed-in account with its e-mail address and user
// id. It refreshes its access token when that is missing or about to expire. Always held by a
// shared_ptr (a refresh keeps it alive until it has called back).
//
// In the keychain it is kept as a generic-password item (service: the item name, account
// "OAuth") holding a small JSON object with the refresh token, e-mail address, user id and scope.
// The access token is not kept: it is short-lived, and a fresh one is fetched when needed.
class OAuth2Authorization : public std::enable_shared_from_this<OAuth2Authorization> {
 public:
  using Completion = std::function<void(const std::optional<std::string>& error)>;

  static constexpr const char* kKeychainAccount = "OAuth";

  // An authorisation with no tokens.
  explicit OAuth2Authorization(OAuth2Settings settings);

  // What the item of that name holds; an authorisation without tokens when there is none. A
  // keychain that cannot be read, or an item that cannot be understood, also gives one without
  // tokens and says why in `error`.
  static std::shared_ptr<OAuth2Authorization> from_keychain(const std::string& item_name,
                                                            OAuth2Settings settings,
                                                            std::string* error = nullptr);
  static KeychainResult remove_from_keychain(const std::string& item_name);
  // Keeps this authorisation under the item name (also after a later refresh that brings a new
  // refresh token).
  KeychainResult save_to_keychain(const std::string& item_name);

  std::optional<std::string> access_token() const;
  std::optional<std::string> refresh_token() const;
  std::optional<std::string> user_email() const;
  std::optional<std::string> user_id() const;
  std::optional<std::string> scope() const;
  std::optional<core::WallClock::time_point> expiration_date() const;
  const OAuth2Settings& settings() const { return settings_; }

  void set_user(std::optional<std::string> email, std::optional<std::string> id);
  // Takes the tokens of a token endpoint's reply; false (changing nothing) when it holds no
  // access token.
  bool take_token_reply(const nlohmann::json& reply);

  // Brings the access token up to date when needed (none held, or one that expires within a
  // minute) and then calls back on the main queue, never before this returns: nothing on success,
  // or the error. Calls made while a refresh runs wait for it.
  void authorize(Completion completion);
  // Whether the provider turned the refresh token down at the last refresh (or there is none to
  // refresh with): this authorisation will not work again until the user signs in anew. A refresh
  // that could not reach the provider does not count.
  bool refresh_refused() const;

  // A non-empty text (or whole number, in decimal) under `key` of a reply object.
  static std::optional<std::string> reply_text(const nlohmann::json& reply, const char* key);

  // The text of a failed token request: the provider's error and its description when it gave
  // them, else the transport's failure.
  static std::string token_error(const std::string& body, const std::string& transport_error);

 private:
  void finish_refresh(const std::optional<std::string>& error, bool refresh_token_changed);

  const OAuth2Settings settings_;
  mutable std::mutex mutex_;
  std::optional<std::string> access_token_;
  std::optional<std::string> refresh_token_;
  std::optional<std::string> user_email_;
  std::optional<std::string> user_id_;
  std::optional<std::string> scope_;
  std::optional<core::WallClock::time_point> expiration_date_;
  std::string keychain_item_name_;
  bool refreshing_ = false;
  bool refresh_refused_ = false;
  std::vector<Completion> waiting_;
};

}  // namespace platform::net
