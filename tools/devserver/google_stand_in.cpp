/*
 * Serves a small OAuth 2.0 provider for tests on an httplib server. Its authorization endpoint
 * redirects back to a loopback address with a code. Its token endpoint trades codes, checked
 * against their PKCE S256 challenge, and refresh tokens for bearer tokens, and its user-info
 * endpoint returns the configured account. All state (pending codes, issued tokens, counters, the
 * last authorization request) lives in maps guarded by one mutex, which every handler and test
 * control takes. A test can refuse sign-ins, revoke or expire tokens, swap the account and read
 * the counters.
 */
#include "tools/devserver/google_stand_in.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <utility>

#include "tools/devserver/utf8_text.h"

namespace quorbly::devserver {

namespace {

void json_reply(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  // Token replies are marked no-store so that no cache keeps them.
  response.set_header("Cache-Control", "no-store");
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

void oauth_error(httplib::Response& response, int status, const std::string& error,
                 const std::string& description) {
  json_reply(response, status, {{"error", error}, {"error_description", description}});
}

// Keeps only letters, digits and -._~ and writes every other byte as %XY in upper-case hex, so a
// space becomes %20.
std::string percent_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// Emits six bits per character with no '=' padding; leftover bits are shifted up and zero-filled.
// So 24 random bytes give exactly 32 characters, and a 32-byte SHA-256 digest gives 43.
std::string base64url(const unsigned char* data, size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  unsigned buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < size; ++i) {
    buffer = (buffer << 8) | data[i];
    bits += 8;
    while (bits >= 6) {
      text += kAlphabet[(buffer >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  if (bits > 0) text += kAlphabet[(buffer << (6 - bits)) & 63];
  return text;
}

// A parameter given exactly once, or empty.
std::string single(const httplib::Request& request, const char* name) {
  // A repeated parameter reads as absent, so a request that sends client_id twice fails the client
  // check.
  return request.params.count(name) == 1 ? request.get_param_value(name) : std::string();
}

}  // namespace

GoogleStandIn::GoogleStandIn() : GoogleStandIn(Options()) {}

GoogleStandIn::GoogleStandIn(Options options) : options_(std::move(options)) {}

std::string GoogleStandIn::random_text() {
  unsigned char bytes[24];
  // Codes and tokens come only from the OpenSSL generator; if it fails, the process ends instead
  // of returning a text.
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::terminate();
  return base64url(bytes, sizeof bytes);
}

std::string GoogleStandIn::pkce_challenge(const std::string& verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // This is the S256 method: the SHA-256 of the verifier in base64url without padding, which the
  // token handler compares with the challenge stored for the code.
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  return base64url(digest, length);
}

bool GoogleStandIn::is_loopback_redirect(const std::string& uri) {
  for (const char* prefix : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
    if (uri.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

nlohmann::json GoogleStandIn::issue_tokens(const std::string& scope, bool with_refresh_token) {
  std::string access_token = "ya29.standin-" + random_text();
  // Expiry uses the steady clock, so a change of wall-clock time does not move it.
  access_tokens_[access_token] = std::chrono::steady_clock::now() +
                                 std::chrono::seconds(options_.access_token_lifetime_seconds);
  nlohmann::json reply = {{"access_token", access_token},
                          {"expires_in", options_.access_token_lifetime_seconds},
                          {"scope", scope},
                          {"token_type", "Bearer"}};
  // Only the code exchange passes true; a refresh keeps the old refresh token and returns just a
  // new access token.
  if (with_refresh_token) {
    std::string refresh_token = "1//standin-" + random_text();
    refresh_tokens_[refresh_token] = scope;
    reply["refresh_token"] = refresh_token;
  }
  return reply;
}

void GoogleStandIn::mount(httplib::Server& server) {
  server.Get(kAuthorizationPath, [this](const httplib::Request& request,
                                        httplib::Response& response) {
    std::lock_guard lock(mutex_);
    // Parameters are recorded before any check, so tests can inspect refused requests too; for a
    // repeated name, the last value is kept.
    last_authorization_request_.clear();
    for (const auto& [name, value] : request.params)
      last_authorization_request_[name] = value;
    const std::string redirect_uri = single(request, "redirect_uri");
    // Problems with the client or the redirect are shown to the user, never sent to the address.
    if (single(request, "client_id") != options_.client_id) {
      response.status = 401;
      response.set_content("invalid_client: The OAuth client was not found.", "text/plain");
      return;
    }
    if (!is_loopback_redirect(redirect_uri)) {
      response.status = 400;
      response.set_content("redirect_uri_mismatch", "text/plain");
      return;
    }
    const std::string state = single(request, "state");
    std::string location = redirect_uri + (redirect_uri.find('?') == std::string::npos ? "?" : "&");
    auto send_back = [&](const std::string& query) {
      response.status = 302;
      response.set_header(
          "Location", location + query + (state.empty() ? "" : "&state=" + percent_encode(state)));
    };
    // From here on, errors go back to the redirect address as OAuth error parameters, with the
    // state attached, checked in this order.
    if (single(request, "response_type") != "code")
      return send_back("error=unsupported_response_type");
    if (single(request, "code_challenge_method") != "S256" ||
        single(request, "code_challenge").empty())
      return send_back("error=invalid_request");
    // The scope comes back in the token reply, which is JSON: it must be text.
    if (!Utf8Text::is_valid(single(request, "scope"))) return send_back("error=invalid_scope");
    // refuse_ is checked last, so access_denied comes back only for an otherwise well-formed
    // request.
    if (refuse_) return send_back("error=access_denied");
    std::string code = "4/standin-" + random_text();
    // The code remembers its redirect, challenge and scope so the token request can be checked
    // against them.
    codes_[code] = {redirect_uri, single(request, "code_challenge"), single(request, "scope")};
    send_back("code=" + percent_encode(code) +
              "&scope=" + percent_encode(single(request, "scope")));
  });

  server.Post(kTokenPath, [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    const std::string grant_type = single(request, "grant_type");
    // Every token request is counted by its grant type, including those refused below.
    ++token_requests_[grant_type];
    if (single(request, "client_id") != options_.client_id ||
        single(request, "client_secret") != options_.client_secret)
      return oauth_error(response, 401, "invalid_client", "The OAuth client was not found.");
    if (grant_type == "authorization_code") {
      auto found = codes_.find(single(request, "code"));
      if (found == codes_.end())
        return oauth_error(response, 400, "invalid_grant", "Malformed auth code.");
      PendingCode pending = found->second;
      codes_.erase(found);  // a code works once, whatever happens next
      // The redirect_uri must equal the one given to the authorization endpoint, character for
      // character.
      if (single(request, "redirect_uri") != pending.redirect_uri)
        return oauth_error(response, 400, "redirect_uri_mismatch", "Bad Request");
      if (pkce_challenge(single(request, "code_verifier")) != pending.code_challenge)
        return oauth_error(response, 400, "invalid_grant", "Invalid code verifier.");
      return json_reply(response, 200, issue_tokens(pending.scope, true));
    }
    if (grant_type == "refresh_token") {
      auto found = refresh_tokens_.find(single(request, "refresh_token"));
      if (found == refresh_tokens_.end())
        return oauth_error(response, 400, "invalid_grant", "Token has been expired or revoked.");
      // A refresh token stays valid after use and reissues the scope it was granted with.
      return json_reply(response, 200, issue_tokens(found->second, false));
    }
    oauth_error(response, 400, "unsupported_grant_type", "Invalid grant_type: " + grant_type);
  });

  server.Get(kUserInfoPath, [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    ++user_info_requests_;
    const std::string authorization = request.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // The prefix is case-sensitive and needs exactly one space; any other header counts as no
    // token.
    auto found = authorization.rfind(prefix, 0) == 0
                     ? access_tokens_.find(authorization.substr(prefix.size()))
                     : access_tokens_.end();
    // An expired token stays in the map and is refused here by comparing its expiry with the
    // current time.
    if (found == access_tokens_.end() || found->second <= std::chrono::steady_clock::now()) {
      return json_reply(response, 401,
                        {{"error",
                          {{"code", 401},
                           {"message", "Request is missing required authentication credential."},
                           {"status", "UNAUTHENTICATED"}}}});
    }
    // The reply uses the account as it is at request time, so set_account changes what later
    // requests see.
    const Account& a = options_.account;
    json_reply(response, 200,
               {{"id", a.id},
                {"email", a.email},
                {"verified_email", a.verified_email},
                {"name", a.name},
                {"given_name", a.given_name},
                {"family_name", a.family_name},
                {"link", a.link},
                {"picture", a.picture},
                {"gender", a.gender},
                {"locale", a.locale}});
  });
}

void GoogleStandIn::refuse_sign_ins(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

void GoogleStandIn::revoke_refresh_tokens() {
  std::lock_guard lock(mutex_);
  // Access tokens go too, so tokens already handed out stop working as well.
  refresh_tokens_.clear();
  access_tokens_.clear();
}

void GoogleStandIn::expire_access_tokens() {
  std::lock_guard lock(mutex_);
  access_tokens_.clear();
}

void GoogleStandIn::set_account(Account account) {
  std::lock_guard lock(mutex_);
  options_.account = std::move(account);
}

int GoogleStandIn::token_requests(const std::string& grant_type) const {
  std::lock_guard lock(mutex_);
  auto found = token_requests_.find(grant_type);
  return found == token_requests_.end() ? 0 : found->second;
}

int GoogleStandIn::user_info_requests() const {
  std::lock_guard lock(mutex_);
  return user_info_requests_;
}

std::vector<std::string> GoogleStandIn::issued_tokens() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> tokens;
  // Expired access tokens are listed too, until expire_access_tokens or revoke_refresh_tokens
  // removes them.
  for (const auto& [token, expiry] : access_tokens_)
    tokens.push_back(token);
  for (const auto& [token, scope] : refresh_tokens_)
    tokens.push_back(token);
  return tokens;
}

std::map<std::string, std::string> GoogleStandIn::last_authorization_request() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller reads it without holding the lock.
  return last_authorization_request_;
}

}  // namespace quorbly::devserver
