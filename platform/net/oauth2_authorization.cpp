/*
 * Keeps one account's OAuth 2 tokens behind a single mutex, reads and writes their long-lived part
 * as a JSON object in the keychain, and refreshes the access token at the token endpoint.
 * authorize() answers at once when the held token is fresh enough; otherwise it queues its
 * completion in waiting_ and starts a refresh only if none is running. The refresh callback
 * records the outcome through take_token_reply() and refresh_refused_, then finish_refresh() hands
 * the same error to every queued completion and, when the refresh token changed, rewrites the
 * keychain item off the main thread.
 */
#include "platform/net/oauth2_authorization.h"

#include <chrono>
#include <utility>

#include "platform/core/dispatch.h"
#include "platform/core/json_text.h"
#include "platform/core/log.h"
#include "platform/net/http_client.h"
#include "platform/net/json_reply.h"

namespace platform::net {

namespace {

// A token that expires within this margin is refreshed before use.
constexpr auto kExpiryMargin = std::chrono::seconds(60);

// The main event loop's wall clock is used when one exists, so expiry dates and freshness checks
// read the same clock; without a main loop the system wall clock is used.
core::WallClock::time_point wall_now() {
  return core::EventLoop::has_main() ? core::EventLoop::main().wall_now() : core::WallClock::now();
}

// Posting rather than calling directly keeps the callback from running before authorize() returns;
// an empty completion is dropped.
void call_on_main(OAuth2Authorization::Completion completion, std::optional<std::string> error) {
  if (!completion) return;
  core::DispatchQueue::main().async(
      [completion = std::move(completion), error = std::move(error)] { completion(error); });
}

}  // namespace

// Examples: {"user_id": 42} gives "42" and {"email": "a@b"} gives "a@b", while an empty string, a
// boolean, a fractional number or a nested value gives nullopt. A reply that is not an object
// gives nullopt for every key.
std::optional<std::string> OAuth2Authorization::reply_text(const nlohmann::json& object,
                                                           const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  if (it->is_number_integer()) return it->dump();
  return std::nullopt;
}

OAuth2Authorization::OAuth2Authorization(OAuth2Settings settings)
    : settings_(std::move(settings)) {}

std::shared_ptr<OAuth2Authorization> OAuth2Authorization::from_keychain(
    const std::string& item_name, OAuth2Settings settings, std::string* error) {
  // The authorisation is returned in every case, so callers always get a usable object; on failure
  // it just holds no tokens.
  auto authorization = std::make_shared<OAuth2Authorization>(std::move(settings));
  auto lookup = Keychain::standard().get_password(item_name, kKeychainAccount);
  if (!lookup.success) {
    if (error) *error = lookup.error;
    return authorization;
  }
  // An item without a password is not an error: `error` is left untouched.
  if (!lookup.password) return authorization;
  auto stored = core::parse_json(*lookup.password);
  if (!stored.is_object()) {
    if (error) *error = "The stored sign-in could not be read";
    return authorization;
  }
  std::lock_guard lock(authorization->mutex_);
  authorization->refresh_token_ = reply_text(stored, "refresh_token");
  authorization->user_email_ = reply_text(stored, "email");
  authorization->user_id_ = reply_text(stored, "user_id");
  authorization->scope_ = reply_text(stored, "scope");
  // The item name is remembered only after a successful read, so finish_refresh() later rewrites
  // this same item when a refresh brings a new refresh token.
  authorization->keychain_item_name_ = item_name;
  return authorization;
}

KeychainResult OAuth2Authorization::remove_from_keychain(const std::string& item_name) {
  return Keychain::standard().delete_password(item_name, kKeychainAccount);
}

KeychainResult OAuth2Authorization::save_to_keychain(const std::string& item_name) {
  nlohmann::json stored = nlohmann::json::object();
  {
    // The fields are copied under the lock, but the keychain is written after releasing it, so
    // readers are not blocked while the keychain waits. Absent fields leave their keys out of the
    // stored object.
    std::lock_guard lock(mutex_);
    keychain_item_name_ = item_name;
    if (refresh_token_) stored["refresh_token"] = *refresh_token_;
    if (user_email_) stored["email"] = *user_email_;
    if (user_id_) stored["user_id"] = *user_id_;
    if (scope_) stored["scope"] = *scope_;
  }
  // The replace handler substitutes invalid UTF-8 instead of throwing during the dump.
  return Keychain::standard().set_password(
      item_name, kKeychainAccount,
      stored.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<std::string> OAuth2Authorization::access_token() const {
  std::lock_guard lock(mutex_);
  return access_token_;
}

std::optional<std::string> OAuth2Authorization::refresh_token() const {
  std::lock_guard lock(mutex_);
  return refresh_token_;
}

std::optional<std::string> OAuth2Authorization::user_email() const {
  std::lock_guard lock(mutex_);
  return user_email_;
}

std::optional<std::string> OAuth2Authorization::user_id() const {
  std::lock_guard lock(mutex_);
  return user_id_;
}

std::optional<std::string> OAuth2Authorization::scope() const {
  std::lock_guard lock(mutex_);
  return scope_;
}

std::optional<core::WallClock::time_point> OAuth2Authorization::expiration_date() const {
  std::lock_guard lock(mutex_);
  return expiration_date_;
}

void OAuth2Authorization::set_user(std::optional<std::string> email,
                                   std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  user_email_ = std::move(email);
  user_id_ = std::move(id);
}

bool OAuth2Authorization::take_token_reply(const nlohmann::json& reply) {
  // The access token is checked before taking the lock, so a reply without one changes nothing.
  auto access_token = reply_text(reply, "access_token");
  if (!access_token) return false;
  std::lock_guard lock(mutex_);
  access_token_ = std::move(access_token);
  // The refresh token and scope are kept when the reply omits them.
  if (auto refresh_token = reply_text(reply, "refresh_token")) refresh_token_ = refresh_token;
  if (auto scope = reply_text(reply, "scope")) scope_ = scope;
  // The old expiry is always cleared. Without a usable expires_in the token counts as never
  // expiring. Example: expires_in 3600 gives an expiry 3600 s from now, and authorize() refreshes
  // once fewer than 60 s remain. Negative values and values of 1e9 or more are ignored.
  expiration_date_.reset();
  if (auto it = reply.find("expires_in");
      it != reply.end() && it->is_number() && it->get<double>() >= 0 && it->get<double>() < 1e9) {
    expiration_date_ = wall_now() + std::chrono::duration_cast<core::WallClock::duration>(
                                        std::chrono::duration<double>(it->get<double>()));
  }
  return true;
}

std::string OAuth2Authorization::token_error(const std::string& body,
                                             const std::string& transport_error) {
  auto reply = core::parse_json(body);
  // Example: {"error":"invalid_grant","error_description":"Bad Request"} gives "invalid_grant: Bad
  // Request". Without an error field, the transport's text is used, or a generic text when that is
  // empty.
  if (auto error = reply_text(reply, "error")) {
    std::string text = *error;
    if (auto description = reply_text(reply, "error_description")) text += ": " + *description;
    return text;
  }
  return transport_error.empty() ? "The token request failed" : transport_error;
}

void OAuth2Authorization::authorize(Completion completion) {
  nlohmann::json parameters;
  {
    std::lock_guard lock(mutex_);
    // Example: a token expiring in 30 s is not fresh (30 s is not above the 60 s margin); a token
    // with no expiry date is fresh while it is held.
    bool fresh =
        access_token_ && (!expiration_date_ || *expiration_date_ - wall_now() > kExpiryMargin);
    if (fresh) {
      call_on_main(std::move(completion), std::nullopt);
      return;
    }
    if (!refresh_token_) {
      // Having no refresh token counts as refused, so refresh_refused() tells callers a new
      // sign-in is needed.
      refresh_refused_ = true;
      call_on_main(std::move(completion), "There is no refresh token: sign in again");
      return;
    }
    waiting_.push_back(std::move(completion));
    // Only the first caller starts the request; later ones just wait in waiting_ for its outcome.
    if (refreshing_) return;
    refreshing_ = true;
    // The request parameters are built under the lock, and the request is sent after the lock is
    // released.
    parameters = {{"grant_type", "refresh_token"},
                  {"refresh_token", *refresh_token_},
                  {"client_id", settings_.client_id},
                  {"client_secret", settings_.client_secret}};
  }
  HttpClientOptions options;
  options.base_url = settings_.token_url;
  options.headers = {{"Accept", "application/json"}};
  options.ca_file = settings_.ca_file;
  // The refresh holds the authorisation until it has answered: the calls waiting for it must hear
  // its outcome even when their owner lets go of the authorisation meanwhile.
  HttpClient(options).post("", parameters, [self = shared_from_this()](const HttpResult& result) {
    if (!result.success) {
      auto reply = core::parse_json(result.response.body);
      {
        std::lock_guard lock(self->mutex_);
        // Only an invalid_grant answer marks the refresh as refused. A failure with no readable
        // body, such as a transport failure, clears the flag.
        self->refresh_refused_ = reply_text(reply, "error") == "invalid_grant";
      }
      self->finish_refresh(token_error(result.response.body, result.error), false);
      return;
    }
    {
      std::lock_guard lock(self->mutex_);
      self->refresh_refused_ = false;
    }
    // The previous refresh token is read before take_token_reply() so that a change can be
    // detected afterwards.
    auto previous_refresh_token = self->refresh_token();
    if (!result.reply || !self->take_token_reply(*result.reply)) {
      self->finish_refresh("The token reply held no access token", false);
    } else {
      // The changed flag is true only when the reply brought a different refresh token; it
      // triggers the keychain rewrite.
      self->finish_refresh(std::nullopt, self->refresh_token() != previous_refresh_token);
    }
  });
}

bool OAuth2Authorization::refresh_refused() const {
  std::lock_guard lock(mutex_);
  return refresh_refused_;
}

void OAuth2Authorization::finish_refresh(const std::optional<std::string>& error,
                                         bool refresh_token_changed) {
  std::vector<Completion> waiting;
  std::string item_name;
  {
    std::lock_guard lock(mutex_);
    // The queue is swapped out under the lock, and the completions are called after releasing it.
    // A completion may therefore call authorize() again without deadlocking on the non-recursive
    // mutex; with refreshing_ cleared, such a call starts a new refresh.
    waiting.swap(waiting_);
    refreshing_ = false;
    item_name = keychain_item_name_;
  }
  // Nothing is saved for an authorisation that was never loaded from or saved to the keychain,
  // since its item name is empty.
  if (refresh_token_changed && !item_name.empty()) {
    // The provider may hand out a new refresh token; keep the stored item current, off the main
    // thread (the keychain may wait for its unlock prompt).
    Keychain::in_turn<KeychainResult>(
        [self = shared_from_this(), item_name](Keychain&) {
          return self->save_to_keychain(item_name);
        },
        [](const KeychainResult& saved) {
          if (!saved.success)
            core::system_log("Could not update the stored sign-in: " + saved.error);
        });
  }
  for (auto& completion : waiting) {
    if (completion) completion(error);
  }
}

}  // namespace platform::net
