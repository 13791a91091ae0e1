/*
 * Runs the browser sign-in as a chain of steps on one object. begin() checks the settings, makes
 * the state and PKCE verifier, starts the loopback listener, builds the authorisation address,
 * arms the timeout and opens the browser. The listener posts the redirect's query to
 * take_redirect(), which checks it and exchanges the code; exchange_code(), fetch_user() and
 * keep() then follow one another through HTTP and keychain callbacks. Each of those callbacks
 * holds only a weak pointer and checks finished_, so a sign-in that has finished, been cancelled
 * or been destroyed does nothing more. finish() is the single exit.
 */
#include "platform/net/oauth2_sign_in.h"

#include <utility>

#include "platform/net/form_encoder.h"
#include "platform/net/http_client.h"
#include "platform/net/json_reply.h"
#include "platform/net/pkce.h"
#include "platform/net/url.h"

namespace platform::net {

namespace {

// Escapes the four characters that matter in element text and double-quoted attributes. Example:
// "A&B <x>" becomes "A&amp;B &lt;x&gt;".
std::string html_escape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// These options are shared by the token request and the user-information request.
HttpClientOptions client_options(const std::string& base_url, const OAuth2Settings& settings) {
  HttpClientOptions options;
  options.base_url = base_url;
  options.headers = {{"Accept", "application/json"}};
  options.ca_file = settings.ca_file;
  return options;
}

}  // namespace

std::shared_ptr<OAuth2SignIn> OAuth2SignIn::start(OAuth2SignInOptions options,
                                                  std::shared_ptr<LoopbackModule> listeners,
                                                  BrowserOpener opener, Completion completion) {
  // The constructor is private, so every sign-in is made here and owned by a shared_ptr. Even when
  // begin() fails at once, the result is posted, so the caller holds the pointer before it hears
  // back.
  std::shared_ptr<OAuth2SignIn> sign_in(
      new OAuth2SignIn(std::move(options), std::move(listeners), std::move(completion)));
  sign_in->begin(opener);
  return sign_in;
}

OAuth2SignIn::OAuth2SignIn(OAuth2SignInOptions options, std::shared_ptr<LoopbackModule> listeners,
                           Completion completion)
    : options_(std::move(options)),
      listeners_(std::move(listeners)),
      completion_(std::move(completion)) {}

OAuth2SignIn::~OAuth2SignIn() {
  // Cancelling stops the listener before members such as options_ go; the listener's callback
  // relies on that for `this`.
  cancel();
}

void OAuth2SignIn::cancel() {
  // cancel() can be called more than once. Clearing completion_ suppresses the callback, and
  // finished_ turns pending callbacks into no-ops.
  finished_ = true;
  completion_ = nullptr;
  timeout_.invalidate();
  if (listener_) listener_->stop();
}

std::string OAuth2SignIn::redirect_uri() const {
  return listener_ ? listener_->redirect_uri() : std::string();
}

void OAuth2SignIn::begin(const BrowserOpener& opener) {
  const auto& settings = options_.settings;
  auto authorization_url = Url::parse(settings.authorization_url);
  auto token_url = Url::parse(settings.token_url);
  auto user_info_url = Url::parse(settings.user_info_url);
  if (settings.client_id.empty()) return fail("The sign-in has no client identifier configured");
  if (!authorization_url || !authorization_url->is_allowed_transport() || !token_url ||
      !token_url->is_allowed_transport() || !user_info_url ||
      !user_info_url->is_allowed_transport())
    return fail("The sign-in's addresses are not valid secure addresses");

  core::WeakPtr<OAuth2SignIn> weak = weak_factory_.get_weak_ptr();
  // Only the PKCE challenge of the verifier goes into the browser address; the verifier itself is
  // sent only in the code exchange.
  state_ = Pkce::random_token(32);
  code_verifier_ = Pkce::random_token(48);
  listener_ = listeners_->make_redirect_listener(
      "/", [weak, state = state_, this](const RedirectListener::Query& query) {
        // On the listener's thread: decide the page from the query alone, then hand the result to
        // the main queue (the sign-in may be gone by then). `this` serves only page(): the
        // listener is stopped, its thread joined, before the sign-in goes.
        bool state_matches = query.count("state") && query.at("state") == state;
        // A query carrying both code and error counts as failed. Example: a correct code with a
        // wrong state shows the failure page, and take_redirect() fails too.
        bool has_code = query.count("code") && !query.count("error");
        core::DispatchQueue::main().async([weak, query] {
          if (auto* self = weak.get()) self->take_redirect(query);
        });
        return page(state_matches && has_code);
      });
  std::string error;
  if (!listener_->start(&error)) return fail(error);

  std::string scope = settings.scope;
  // Example: settings scope "drive" with identity scope "email" gives "drive email"; an empty
  // settings scope gives just "email".
  if (!options_.identity_scope.empty())
    scope += (scope.empty() ? "" : " ") + options_.identity_scope;
  nlohmann::json parameters = {{"response_type", "code"},
                               {"client_id", settings.client_id},
                               {"redirect_uri", listener_->redirect_uri()},
                               {"scope", scope},
                               {"state", state_},
                               {"code_challenge", Pkce::challenge(code_verifier_)},
                               {"code_challenge_method", "S256"}};
  // Extra parameters overwrite standard ones of the same name.
  for (const auto& [name, value] : options_.extra_authorization_parameters)
    parameters[name] = value;
  // The separator follows any query already present: an address that already holds "?hl=en" gets
  // "&" appended.
  authorization_request_url_ = settings.authorization_url +
                               (authorization_url->has_query() ? "&" : "?") +
                               FormEncoder::encode(parameters);

  // The timer is armed before the browser opens, and cancel() invalidates it on every exit.
  timeout_ = core::Timer::schedule(options_.timeout, false, [weak] {
    if (auto* self = weak.get()) self->fail("The sign-in took too long; please try again");
  });
  if (!opener || !opener(authorization_request_url_))
    return fail("Could not open the web browser for the sign-in");
}

void OAuth2SignIn::take_redirect(const RedirectListener::Query& query) {
  // A second redirect, or one that arrives after the timeout or a failure, is ignored.
  if (finished_) return;
  auto value = [&query](const char* name) -> std::optional<std::string> {
    auto it = query.find(name);
    if (it == query.end()) return std::nullopt;
    return it->second;
  };
  // Nothing is believed from a reply that does not carry this sign-in's state.
  if (value("state") != state_) {
    return fail("The sign-in's reply did not come from this sign-in");
  }
  if (auto error = value("error")) {
    return fail(*error == "access_denied" ? "The sign-in was cancelled"
                                          : "The sign-in was refused: " + *error);
  }
  auto code = value("code");
  if (!code || code->empty()) {
    return fail("The sign-in's reply held no authorisation code");
  }
  // The listener is stopped before the exchange so no further redirect arrives. It is kept, not
  // reset, because the exchange repeats its redirect_uri, which must match the authorisation
  // request.
  listener_->stop();
  exchange_code(*code);
}

void OAuth2SignIn::exchange_code(const std::string& code) {
  const auto& settings = options_.settings;
  nlohmann::json parameters = {
      {"grant_type", "authorization_code"},        {"code", code},
      {"redirect_uri", listener_->redirect_uri()}, {"client_id", settings.client_id},
      {"client_secret", settings.client_secret},   {"code_verifier", code_verifier_}};
  core::WeakPtr<OAuth2SignIn> weak = weak_factory_.get_weak_ptr();
  HttpClient(client_options(settings.token_url, settings))
      .post("", parameters, [weak](const HttpResult& result) {
        OAuth2SignIn* self = weak.get();
        // The weak pointer catches a destroyed sign-in, and finished_ catches one that was
        // cancelled or timed out while the request ran.
        if (!self || self->finished_) return;
        if (!result.success) {
          return self->fail("Could not complete the sign-in: " +
                            OAuth2Authorization::token_error(result.response.body, result.error));
        }
        // The new authorisation holds no keychain item name yet; keep() gives it one.
        auto authorization = std::make_shared<OAuth2Authorization>(self->options_.settings);
        if (!result.reply || !authorization->take_token_reply(*result.reply))
          return self->fail("Could not complete the sign-in: the token reply held no access token");
        self->fetch_user(std::move(authorization));
      });
}

void OAuth2SignIn::fetch_user(std::shared_ptr<OAuth2Authorization> authorization) {
  const auto& settings = options_.settings;
  auto options = client_options(settings.user_info_url, settings);
  // value() cannot throw here: take_token_reply() accepted the reply only because it held an
  // access token.
  options.headers.emplace_back("Authorization", "Bearer " + authorization->access_token().value());
  core::WeakPtr<OAuth2SignIn> weak = weak_factory_.get_weak_ptr();
  // The lambda captures the authorisation by shared_ptr, so it lives until the reply arrives even
  // though the sign-in holds no reference to it.
  HttpClient(options).get("", nullptr, [weak, authorization](const HttpResult& result) {
    OAuth2SignIn* self = weak.get();
    if (!self || self->finished_) return;
    if (!result.success || !result.reply) {
      return self->fail("Could not read the signed-in account: " +
                        (result.error.empty() ? std::string("empty reply") : result.error));
    }
    auto email = OAuth2Authorization::reply_text(*result.reply, "email");
    // The e-mail address is required and the id is optional.
    if (!email) return self->fail("Could not read the signed-in account's e-mail address");
    authorization->set_user(email, OAuth2Authorization::reply_text(*result.reply, "id"));
    self->keep(std::move(authorization));
  });
}

void OAuth2SignIn::keep(std::shared_ptr<OAuth2Authorization> authorization) {
  OAuth2SignInResult outcome;
  outcome.authorization = authorization;
  const std::string item_name = options_.keychain_item_name;
  // Without an item name, the authorisation is returned without being stored.
  if (item_name.empty()) return finish(std::move(outcome));
  // The keychain may wait for its unlock prompt: it is waited for off the main thread.
  core::WeakPtr<OAuth2SignIn> weak = weak_factory_.get_weak_ptr();
  Keychain::in_turn<KeychainResult>(
      [authorization, item_name](Keychain&) { return authorization->save_to_keychain(item_name); },
      [weak, outcome](const KeychainResult& saved) mutable {
        OAuth2SignIn* self = weak.get();
        if (!self || self->finished_) return;
        // A keychain failure does not fail the sign-in: the authorisation is still returned, with
        // keychain_error set.
        if (!saved.success) outcome.keychain_error = saved.error;
        self->finish(std::move(outcome));
      });
}

void OAuth2SignIn::fail(std::string error) {
  OAuth2SignInResult result;
  result.error = std::move(error);
  finish(std::move(result));
}

void OAuth2SignIn::finish(OAuth2SignInResult result) {
  // The first finish wins, whether success, failure or timeout. The completion is moved out before
  // cancel() clears it.
  if (finished_) return;
  auto completion = std::move(completion_);
  cancel();
  if (!completion) return;
  // Always from the main queue, never from inside start().
  core::DispatchQueue::main().async(
      [completion = std::move(completion), result = std::move(result)] { completion(result); });
}

std::string OAuth2SignIn::page(bool success) const {
  // The application name is escaped because it is placed into the HTML title and body.
  std::string name = html_escape(options_.application_name);
  std::string message =
      success ? "You are signed in. You can close this window and return to " + name + "."
              : "The sign-in did not succeed. You can close this window and "
                "try again from " +
                    name + ".";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name +
         "</title></head><body><p>" + message + "</p></body></html>";
}

}  // namespace platform::net
