/*
 * Holds a Google profile as untyped JSON values, one per named attribute. Values enter through
 * Record::assign, which calls write_attribute for each key. write_attribute and as_hash both find
 * the field through member(), a table from attribute names to pointers to the JSON fields.
 * from_json maps the user-information reply's keys onto those names before assigning.
 */
#include "app/models/google_user_info.h"

#include <utility>

namespace quorbly {

// Unknown keys in `attributes` are skipped, and the list of them that assign returns is dropped
// here.
GoogleUserInfo::GoogleUserInfo(const Attributes& attributes) {
  assign(attributes);
}

// The order here is the key order of as_hash().
const std::vector<std::string>& GoogleUserInfo::attributes() {
  static const std::vector<std::string> names = {"email",
                                                 "uid",
                                                 "name",
                                                 "given_name",
                                                 "family_name",
                                                 "google_plus_link",
                                                 "google_profile_picture",
                                                 "gender",
                                                 "locale",
                                                 "email_verified_by_google"};
  return names;
}

std::shared_ptr<GoogleUserInfo> GoogleUserInfo::from_json(const nlohmann::json& reply) {
  // The names on the left are the web service's attribute names and stay as they are, odd as
  // "google_plus_link" and "email_verified_by_google" look; the sign-in reply's keys on the right.
  static const std::pair<const char*, const char*> reply_keys[] = {
      {"name", "name"},
      {"given_name", "given_name"},
      {"family_name", "family_name"},
      {"locale", "locale"},
      {"google_plus_link", "link"},
      {"google_profile_picture", "picture"},
      {"gender", "gender"},
      {"email_verified_by_google", "verified_email"}};
  // Every mapped attribute is written, null when the reply lacks its key: a reply of {"link": "x"}
  // gives google_plus_link "x" and null for the seven others. email and uid are not in the table
  // and stay null.
  Attributes attributes = Attributes::object();
  for (const auto& [attribute, key] : reply_keys) {
    nlohmann::json value;
    if (reply.is_object()) {
      if (auto it = reply.find(key); it != reply.end()) value = *it;
    }
    attributes[attribute] = value;
  }
  return std::make_shared<GoogleUserInfo>(attributes);
}

nlohmann::json GoogleUserInfo::*GoogleUserInfo::member(std::string_view name) {
  static const std::pair<std::string_view, nlohmann::json GoogleUserInfo::*> members[] = {
      {"email", &GoogleUserInfo::email_},
      {"uid", &GoogleUserInfo::uid_},
      {"name", &GoogleUserInfo::name_},
      {"given_name", &GoogleUserInfo::given_name_},
      {"family_name", &GoogleUserInfo::family_name_},
      {"google_plus_link", &GoogleUserInfo::google_plus_link_},
      {"google_profile_picture", &GoogleUserInfo::google_profile_picture_},
      {"gender", &GoogleUserInfo::gender_},
      {"locale", &GoogleUserInfo::locale_},
      {"email_verified_by_google", &GoogleUserInfo::email_verified_by_google_}};
  // A linear search over ten entries; an unknown name gives a null member pointer.
  for (const auto& [member_name, pointer] : members) {
    if (member_name == name) return pointer;
  }
  return nullptr;
}

bool GoogleUserInfo::write_attribute(std::string_view name, const nlohmann::json& value) {
  auto pointer = member(name);
  // Returning false lets Record::assign report the key as unknown.
  if (!pointer) return false;
  this->*pointer = value;
  return true;
}

nlohmann::ordered_json GoogleUserInfo::as_hash() const {
  nlohmann::ordered_json hash = nlohmann::ordered_json::object();
  // The pointer from member() is used unchecked, so each name in attributes() must have an entry
  // in member()'s table.
  for (const auto& name : attributes())
    hash[name] = this->*member(name);
  return hash;
}

}  // namespace quorbly
