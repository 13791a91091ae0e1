#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/google_auth.h"
#include "app/models/user.h"
#include "app/models/user_session.h"

namespace quorbly::test_support {

// The account the e-mail tests sign in: Ann, whose name is not plain ASCII.
inline nlohmann::json ann_attributes() {
  return {{"name", "Ann Sm\xC3\xAFth"}, {"email", "ann@example.com"}, {"user_id", 7},
          {"auth_token", "tok7"},       {"email_verified", true},     {"provider", "google"}};
}

// Signs Ann in with Google in the session; `token_reply` (a token endpoint's reply) gives the
// authorisation its tokens, none when null. Returns the session's error, if any.
inline std::optional<std::string> sign_in_ann_with_google(UserSession& session,
                                                          const nlohmann::json& token_reply = {}) {
  auto auth = std::make_shared<platform::net::OAuth2Authorization>(GoogleAuth::oauth_settings());
  auth->set_user("ann@example.com", "1");
  if (!token_reply.is_null() && !auth->take_token_reply(token_reply)) {
    return "the token reply was not taken";
  }
  return session.authenticated(std::make_shared<User>(ann_attributes()),
                               std::make_shared<GoogleAuth>(auth));
}

}  // namespace quorbly::test_support
