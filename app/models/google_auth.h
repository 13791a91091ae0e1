#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/keychain.h"
#include "platform/net/oauth2_authorization.h"
#include "platform/net/oauth2_sign_in.h"

namespace quorbly {

// The Google authentication of the session: the OAuth 2 authorisation of a Google account, its
// access token and e-mail address, and bringing the token up to date before it is used.
class GoogleAuth {
 public:
  // Google's full-access Gmail scope and its basic-profile scope.
  static constexpr const char* GOOGLE_SERVICE_SCOPE =
      "https://mail.google.com/ https://www.googleapis.com/auth/userinfo.profile";
  // This application's OAuth 2 client at Google (from the configuration, never in the code).
  static std::string APP_CLIENT_ID();
  static std::string APP_SECRET();

  // Google's endpoints and this application's client.
  static platform::net::OAuth2Settings oauth_settings();
  // What the sign-in screen starts the OAuth 2 sign-in with: the scope above (plus the e-mail
  // scope the sign-in needs to learn the account's address), a refresh token asked for, the
  // authorisation kept under the item name "Quorbly".
  static platform::net::OAuth2SignInOptions sign_in_options();

  explicit GoogleAuth(std::shared_ptr<platform::net::OAuth2Authorization> auth);

  // The authorisation kept under the item name "Quorbly"; one without tokens or address when
  // there is none (a keychain that cannot be read is logged and counts as none).
  static std::shared_ptr<GoogleAuth> fetch_from_keychain();
  // Removes that item (nothing to do when there is none); the token is not revoked at Google.
  static platform::net::KeychainResult remove_from_keychain();

  const std::shared_ptr<platform::net::OAuth2Authorization>& auth() const { return auth_; }
  std::optional<std::string> access_token() const { return auth_->access_token(); }
  std::optional<std::string> email_address() const { return auth_->user_email(); }
  bool is_signed_in() const { return access_token().has_value(); }

  // Brings the access token up to date, then calls back once on the main thread with nothing on
  // success or the error.
  using RefreshCallback = std::function<void(const std::optional<std::string>& error)>;
  void refresh(RefreshCallback callback);

  // With an access token held, calls back at once (before returning) with `already_held` true and
  // does nothing else, whatever the token's age; otherwise refreshes as refresh() does and calls
  // back with `already_held` false and the refresh's outcome.
  using MaybeRefreshCallback =
      std::function<void(bool already_held, const std::optional<std::string>& error)>;
  void maybe_refresh(MaybeRefreshCallback callback);

 private:
  std::shared_ptr<platform::net::OAuth2Authorization> auth_;
};

}  // namespace quorbly
