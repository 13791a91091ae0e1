#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/record.h"

namespace quorbly {

// The signed-in account as the web service describes it, plus the password of an account that
// signs in with e-mail and password. Values keep the type the reply gave them; a user read back
// from its keychain text holds texts only.
class User final : public Record {
 public:
  explicit User(const Attributes& attributes = Attributes::object());

  static const std::vector<std::string>& all_attributes();
  static const std::vector<std::string>& not_needed_for_user_pass_login();
  static const std::vector<std::string>& not_needed_for_google_login();
  static const std::vector<std::string>& required_attributes();
  static const std::string& split_character();

  // A user from the whole reply object of a sign-in request; keys that are no attribute of a user
  // are not passed on. Null when the reply is not a JSON object.
  static std::shared_ptr<User> from_json(const nlohmann::json& reply);
  // A user from its keychain text (see serialize()). Pieces naming no attribute are ignored.
  static std::shared_ptr<User> from_serialized(std::string_view text);

  const nlohmann::json& name() const { return name_; }
  const nlohmann::json& email() const { return email_; }
  const nlohmann::json& user_id() const { return user_id_; }
  const nlohmann::json& auth_token() const { return auth_token_; }
  const nlohmann::json& provider() const { return provider_; }
  const nlohmann::json& locale() const { return locale_; }
  const nlohmann::json& uid() const { return uid_; }
  const nlohmann::json& email_verified() const { return email_verified_; }
  const nlohmann::json& password() const { return password_; }

  void set_name(nlohmann::json value) { name_ = std::move(value); }
  void set_email(nlohmann::json value) { email_ = std::move(value); }
  void set_user_id(nlohmann::json value) { user_id_ = std::move(value); }
  void set_auth_token(nlohmann::json value) { auth_token_ = std::move(value); }
  void set_provider(nlohmann::json value) { provider_ = std::move(value); }
  void set_locale(nlohmann::json value) { locale_ = std::move(value); }
  void set_uid(nlohmann::json value) { uid_ = std::move(value); }
  void set_email_verified(nlohmann::json value) { email_verified_ = std::move(value); }
  void set_password(nlohmann::json value) { password_ = std::move(value); }

  // The value of the named attribute (null for a name that is no attribute).
  const nlohmann::json& read_attribute(std::string_view name) const;

  // True when no required attribute is missing; the empty text, false and 0 count as present.
  bool is_valid() const;

  // The keychain text: "name=value" for each attribute in order, joined by "-&". A value whose text
  // holds "-&" cannot be written that way; then the text starts with the pair
  // "keychain_text_version=2" and every value is written with "%" as "%25" and "-" as "%2D".
  std::string serialize() const;

 protected:
  bool write_attribute(std::string_view name, const nlohmann::json& value) override;

 private:
  static nlohmann::json User::*member(std::string_view name);

  nlohmann::json name_;
  nlohmann::json email_;
  nlohmann::json user_id_;
  nlohmann::json auth_token_;
  nlohmann::json provider_;
  nlohmann::json locale_;
  nlohmann::json uid_;
  nlohmann::json email_verified_;
  nlohmann::json password_;
};

}  // namespace quorbly
