/*
 * Builds a sign-on token from one web-service reply object and judges whether it is still usable.
 * from_json refuses replies that have no non-empty token text. The constructor hands each
 * attribute to write_attribute, which accepts only "token" and "expires_at".
 */
#include "app/models/sso_token.h"

#include "app/models/screencast.h"

namespace quorbly {

SSOToken::SSOToken(const Attributes& attributes) {
  assign(attributes);
}

bool SSOToken::write_attribute(std::string_view name, const nlohmann::json& value) {
  if (name == "token") {
    // A non-string token becomes the empty text, which is_valid_at then treats as unusable.
    set_token(value.is_string() ? value.get<std::string>() : std::string());
  } else if (name == "expires_at") {
    // The service writes its times in the one form that screencasts use.
    set_expires_at(Screencast::parse_created_at(value));
  } else {
    return false;
  }
  return true;
}

std::shared_ptr<SSOToken> SSOToken::from_json(const nlohmann::json& reply) {
  if (!reply.is_object()) return nullptr;
  auto token = reply.find("token");
  if (token == reply.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return nullptr;
  }
  auto expires = reply.find("expires_at");
  // A missing expiry is passed on as JSON null rather than left out, so both attributes always
  // reach write_attribute.
  return std::make_shared<SSOToken>(Attributes{
      {"token", *token}, {"expires_at", expires == reply.end() ? nlohmann::json() : *expires}});
}

bool SSOToken::is_valid_at(std::chrono::system_clock::time_point now) const {
  // The bound is inclusive: a token that expires exactly at `now` still counts as valid. A token
  // with no expiry never does.
  return !token_.empty() && expires_at_ && *expires_at_ >= now;
}

}  // namespace quorbly
