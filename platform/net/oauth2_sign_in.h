#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/core/event_loop.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"
#include "platform/net/loopback_module.h"
#include "platform/net/oauth2_authorization.h"
#include "platform/net/oauth2_settings.h"

namespace platform::net {

struct OAuth2SignInOptions {
  OAuth2Settings settings;
  // The scope that lets the user-information request answer the account's e-mail address; added
  // to the settings' scope for the sign-in.
  std::string identity_scope;
  // Further parameters of the authorisation request (for example to ask for a refresh token).
  std::map<std::string, std::string> extra_authorization_parameters;
  // Where the new authorisation is kept (OAuth2Authorization's keychain item).
  std::string keychain_item_name;
  // Named on the page the browser shows at the end.
  std::string application_name;
  core::Duration timeout = std::chrono::minutes(10);
};

struct OAuth2SignInResult {
  std::shared_ptr<OAuth2Authorization> authorization;  // set when the sign-in succeeded
  std::string error;                                   // why it failed otherwise
  std::string keychain_error;  // the sign-in succeeded but could not be kept in the keychain
  bool succeeded() const { return authorization != nullptr; }
};

// A native application's OAuth 2 sign-in (RFC 8252): the system browser opens the provider's
// sign-in page; the provider sends the browser back to a listener on 127.0.0.1; the code it
// brings is checked against this sign-in's state and exchanged for tokens with the PKCE verifier;
// the account's e-mail address and id come from the user-information endpoint; the authorisation
// is kept in the keychain. The completion is called once, on the main queue, unless the sign-in
// is cancelled or dropped first.
class OAuth2SignIn {
 public:
  // Opens an address in the user's browser; false when it could not.
  using BrowserOpener = std::function<bool(const std::string& url)>;
  using Completion = std::function<void(const OAuth2SignInResult& result)>;

  // The browser comes back to a listener that `listeners` makes.
  static std::shared_ptr<OAuth2SignIn> start(OAuth2SignInOptions options,
                                             std::shared_ptr<LoopbackModule> listeners,
                                             BrowserOpener opener, Completion completion);
  ~OAuth2SignIn();

  // Ends the sign-in without calling back.
  void cancel();

  // The address the browser was sent to (for tests and diagnostics; it carries no secret).
  const std::string& authorization_request_url() const { return authorization_request_url_; }
  std::string redirect_uri() const;

 private:
  OAuth2SignIn(OAuth2SignInOptions options, std::shared_ptr<LoopbackModule> listeners,
               Completion completion);
  void begin(const BrowserOpener& opener);
  void take_redirect(const RedirectListener::Query& query);
  void exchange_code(const std::string& code);
  void fetch_user(std::shared_ptr<OAuth2Authorization> authorization);
  // Keeps the new authorisation in the keychain, then finishes.
  void keep(std::shared_ptr<OAuth2Authorization> authorization);
  void finish(OAuth2SignInResult result);
  void fail(std::string error);
  std::string page(bool success) const;

  const OAuth2SignInOptions options_;
  const std::shared_ptr<LoopbackModule> listeners_;
  Completion completion_;
  std::string state_;
  std::string code_verifier_;
  std::string authorization_request_url_;
  std::unique_ptr<RedirectListener> listener_;
  core::Timer timeout_;
  bool finished_ = false;  // main thread only
  core::WeakPtrFactory<OAuth2SignIn> weak_factory_{this};
};

}  // namespace platform::net
