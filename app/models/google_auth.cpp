/*
 * Builds this application's Google OAuth 2 setup from the configuration and wraps a platform
 * authorisation object. The static helpers supply the settings and sign-in options and read or
 * remove the stored authorisation; an instance answers token and address questions and refreshes
 * the token. Keychain access always goes through UserSession::KEYCHAIN_SERVICE_NAME, so sign-in,
 * fetch and removal meet on one item.
 */
#include "app/models/google_auth.h"

#include "app/lib/config.h"
#include "app/models/user_session.h"
#include "platform/core/bundle_info.h"
#include "platform/core/log.h"

namespace quorbly {

// Read from the configuration on every call, not cached.
std::string GoogleAuth::APP_CLIENT_ID() {
  return Config::settings().google_client_id;
}

std::string GoogleAuth::APP_SECRET() {
  return Config::settings().google_client_secret;
}

platform::net::OAuth2Settings GoogleAuth::oauth_settings() {
  auto config = Config::settings();
  platform::net::OAuth2Settings settings;
  settings.authorization_url = config.google_authorization_url;
  settings.token_url = config.google_token_url;
  // The user-information endpoint hangs off the configured API base address rather than a fixed
  // host.
  settings.user_info_url = config.google_api_base_address + "/oauth2/v1/userinfo";
  settings.client_id = config.google_client_id;
  settings.client_secret = config.google_client_secret;
  settings.scope = GOOGLE_SERVICE_SCOPE;
  settings.ca_file = config.ca_file;
  return settings;
}

platform::net::OAuth2SignInOptions GoogleAuth::sign_in_options() {
  platform::net::OAuth2SignInOptions options;
  options.settings = oauth_settings();
  options.identity_scope = "https://www.googleapis.com/auth/userinfo.email";
  // A refresh token, also when the user approved this application before.
  options.extra_authorization_parameters = {{"access_type", "offline"}, {"prompt", "consent"}};
  options.keychain_item_name = UserSession::KEYCHAIN_SERVICE_NAME;
  options.application_name = platform::core::BundleInfo::name();
  return options;
}

// A null authorisation is replaced by a fresh one built from oauth_settings(), so auth_ is never
// null and the accessors can dereference it.
GoogleAuth::GoogleAuth(std::shared_ptr<platform::net::OAuth2Authorization> auth)
    : auth_(auth ? std::move(auth)
                 : std::make_shared<platform::net::OAuth2Authorization>(oauth_settings())) {}

std::shared_ptr<GoogleAuth> GoogleAuth::fetch_from_keychain() {
  std::string error;
  auto auth = platform::net::OAuth2Authorization::from_keychain(UserSession::KEYCHAIN_SERVICE_NAME,
                                                                oauth_settings(), &error);
  // A read error is only logged. The result is still wrapped, so callers get an object either way.
  if (!error.empty())
    platform::core::system_log("Could not read the stored Google sign-in: " + error);
  return std::make_shared<GoogleAuth>(std::move(auth));
}

platform::net::KeychainResult GoogleAuth::remove_from_keychain() {
  return platform::net::OAuth2Authorization::remove_from_keychain(
      UserSession::KEYCHAIN_SERVICE_NAME);
}

void GoogleAuth::refresh(RefreshCallback callback) {
  // The callback is moved into the wrapper and may be empty; the wrapper then does nothing with
  // the outcome.
  auth_->authorize([callback = std::move(callback)](const std::optional<std::string>& error) {
    if (callback) callback(error);
  });
}

void GoogleAuth::maybe_refresh(MaybeRefreshCallback callback) {
  // Only the presence of a token is checked, so an old token still counts as held and is not
  // refreshed here.
  if (is_signed_in()) {
    if (callback) callback(true, std::nullopt);
    return;
  }
  refresh([callback = std::move(callback)](const std::optional<std::string>& error) {
    if (callback) callback(false, error);
  });
}

}  // namespace quorbly
