#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace quorbly::devserver {

// A local stand-in for Google's OAuth 2 authorisation, token and user-information endpoints, so
// that the development build and the tests sign in with Google without reaching Google.
//
//  GET  /o/oauth2/v2/auth    checks the request (client, loopback redirect, PKCE S256) and sends
//                            the browser straight back with a code for the configured account
//                            (or with error=access_denied when told to refuse)
//  POST /token               authorization_code (client secret, redirect and PKCE verifier are
//                            checked; a code works once) and refresh_token grants
//  GET  /oauth2/v1/userinfo  the account's profile for a valid bearer token
//
// Errors follow Google's forms ({"error": ..., "error_description": ...}).
class GoogleStandIn {
 public:
  struct Account {
    std::string email = "dev.user@example.com";
    std::string id = "104857600000000000001";
    std::string name = "Dev User";
    std::string given_name = "Dev";
    std::string family_name = "User";
    std::string link = "https://profiles.example.com/dev.user";
    std::string picture = "https://images.example.com/dev.user.png";
    std::string gender = "other";
    std::string locale = "en";
    bool verified_email = true;
  };
  struct Options {
    std::string client_id = "000000000000.apps.googleusercontent.com";
    std::string client_secret = "devserver-client-secret";
    Account account;
    int access_token_lifetime_seconds = 3600;
  };

  static constexpr const char* kAuthorizationPath = "/o/oauth2/v2/auth";
  static constexpr const char* kTokenPath = "/token";
  static constexpr const char* kUserInfoPath = "/oauth2/v1/userinfo";

  GoogleStandIn();
  explicit GoogleStandIn(Options options);

  void mount(httplib::Server& server);

  // Test controls.
  void refuse_sign_ins(bool refuse);
  void revoke_refresh_tokens();
  void expire_access_tokens();
  void set_account(Account account);
  int token_requests(const std::string& grant_type) const;
  int user_info_requests() const;
  // Every access and refresh token handed out so far (tests check that none leaks).
  std::vector<std::string> issued_tokens() const;
  // The query of the latest authorisation request.
  std::map<std::string, std::string> last_authorization_request() const;

 private:
  struct PendingCode {
    std::string redirect_uri;
    std::string code_challenge;
    std::string scope;
  };

  nlohmann::json issue_tokens(const std::string& scope, bool with_refresh_token);
  static std::string random_text();
  static std::string pkce_challenge(const std::string& verifier);
  static bool is_loopback_redirect(const std::string& uri);

  Options options_;
  mutable std::mutex mutex_;
  bool refuse_ = false;
  std::map<std::string, PendingCode> codes_;
  std::map<std::string, std::string> refresh_tokens_;                           // token -> scope
  std::map<std::string, std::chrono::steady_clock::time_point> access_tokens_;  // -> expiry
  std::map<std::string, int> token_requests_;
  int user_info_requests_ = 0;
  std::map<std::string, std::string> last_authorization_request_;
};

}  // namespace quorbly::devserver
