#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/record.h"

namespace quorbly {

// The Google profile of the signing-in user, as Google's user-information endpoint gives it, with
// the e-mail address and user id of the authorisation. Values keep the type the reply gave them.
class GoogleUserInfo final : public Record {
 public:
  explicit GoogleUserInfo(const Attributes& attributes = Attributes::object());

  static const std::vector<std::string>& attributes();
  // Reads the profile keys of a user-information reply; `email` and `uid` stay empty (the caller
  // sets them from the authorisation). Missing keys, and a reply that is not an object, give
  // empty attributes.
  static std::shared_ptr<GoogleUserInfo> from_json(const nlohmann::json& reply);

  const nlohmann::json& email() const { return email_; }
  const nlohmann::json& uid() const { return uid_; }
  const nlohmann::json& name() const { return name_; }
  const nlohmann::json& given_name() const { return given_name_; }
  const nlohmann::json& family_name() const { return family_name_; }
  const nlohmann::json& google_plus_link() const { return google_plus_link_; }
  const nlohmann::json& google_profile_picture() const { return google_profile_picture_; }
  const nlohmann::json& gender() const { return gender_; }
  const nlohmann::json& locale() const { return locale_; }
  const nlohmann::json& email_verified_by_google() const { return email_verified_by_google_; }

  void set_email(nlohmann::json value) { email_ = std::move(value); }
  void set_uid(nlohmann::json value) { uid_ = std::move(value); }
  void set_name(nlohmann::json value) { name_ = std::move(value); }
  void set_given_name(nlohmann::json value) { given_name_ = std::move(value); }
  void set_family_name(nlohmann::json value) { family_name_ = std::move(value); }
  void set_google_plus_link(nlohmann::json value) { google_plus_link_ = std::move(value); }
  void set_google_profile_picture(nlohmann::json value) {
    google_profile_picture_ = std::move(value);
  }
  void set_gender(nlohmann::json value) { gender_ = std::move(value); }
  void set_locale(nlohmann::json value) { locale_ = std::move(value); }
  void set_email_verified_by_google(nlohmann::json value) {
    email_verified_by_google_ = std::move(value);
  }

  // Every attribute name, in the order of attributes(), with its value (empty values included).
  nlohmann::ordered_json as_hash() const;

 protected:
  bool write_attribute(std::string_view name, const nlohmann::json& value) override;

 private:
  static nlohmann::json GoogleUserInfo::*member(std::string_view name);

  nlohmann::json email_;
  nlohmann::json uid_;
  nlohmann::json name_;
  nlohmann::json given_name_;
  nlohmann::json family_name_;
  nlohmann::json google_plus_link_;
  nlohmann::json google_profile_picture_;
  nlohmann::json gender_;
  nlohmann::json locale_;
  nlohmann::json email_verified_by_google_;
};

}  // namespace quorbly
