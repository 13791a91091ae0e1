/*
 * Models the signed-in account as nine JSON-valued attributes, reached by name through a table of
 * member pointers, and turns it to and from its single keychain text. from_json copies only the
 * known keys out of a reply. serialize joins "name=value" pairs with "-&", and switches to a
 * version-tagged, percent-escaped form when any value's text contains that separator.
 * from_serialized splits the text back and unescapes only when the first pair announces the
 * escaped form. The lists of all and required attribute names are static and built once.
 */
#include "app/models/user.h"

#include <algorithm>
#include <cctype>

#include "platform/core/percent_encoding.h"

namespace quorbly {

namespace {

// The first pair of a keychain text written in the escaped form.
constexpr std::string_view kVersionKey = "keychain_text_version";
constexpr std::string_view kEscapedVersion = "2";

// Keeps every character except '%' and '-', so only those two are encoded. Escaping each '-'
// breaks every "-&" inside a value, so the separator can no longer appear there.
std::string escape_value(std::string_view text) {
  static const platform::core::CharacterSet kKeep =
      platform::core::CharacterSet::all().without("%-");
  return platform::core::percent_encode(text, kKeep);
}

// Undoes escape_value; anything that is not one of its two escapes stays as it is.
std::string unescape_value(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two characters after it; one nearer the end is copied as it is. The code is
    // upper-cased before the check, so "a%2db" gives "a-b".
    if (text[i] == '%' && i + 2 < text.size()) {
      std::string code(text.substr(i + 1, 2));
      std::transform(code.begin(), code.end(), code.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      if (code == "25" || code == "2D") {
        plain += code == "25" ? '%' : '-';
        i += 2;
        continue;
      }
    }
    plain += text[i];
  }
  return plain;
}

// Always returns at least one piece. Empty text gives one empty piece, and a trailing separator
// gives a trailing empty piece. For example, "a=1-&b=2" gives "a=1" and "b=2".
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// Keeps the remaining names in their original order.
std::vector<std::string> without(const std::vector<std::string>& names,
                                 const std::vector<std::string>& dropped) {
  std::vector<std::string> kept;
  for (const auto& name : names) {
    if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) kept.push_back(name);
  }
  return kept;
}

}  // namespace

User::User(const Attributes& attributes) {
  assign(attributes);
}

const std::vector<std::string>& User::all_attributes() {
  static const std::vector<std::string> names = {"name",       "email",          "user_id",
                                                 "auth_token", "provider",       "locale",
                                                 "uid",        "email_verified", "password"};
  return names;
}

const std::vector<std::string>& User::not_needed_for_user_pass_login() {
  static const std::vector<std::string> names = {"locale", "uid", "provider"};
  return names;
}

const std::vector<std::string>& User::not_needed_for_google_login() {
  static const std::vector<std::string> names = {"password"};
  return names;
}

// Takes all nine names minus locale, uid, provider and password, which leaves name, email,
// user_id, auth_token and email_verified.
const std::vector<std::string>& User::required_attributes() {
  static const std::vector<std::string> names = without(
      without(all_attributes(), not_needed_for_user_pass_login()), not_needed_for_google_login());
  return names;
}

const std::string& User::split_character() {
  static const std::string separator = "-&";
  return separator;
}

std::shared_ptr<User> User::from_json(const nlohmann::json& reply) {
  if (!reply.is_object()) return nullptr;
  Attributes own = Attributes::object();
  for (const auto& name : all_attributes()) {
    // A key the reply lacks stays out of `own`, so its member keeps its default null.
    if (auto it = reply.find(name); it != reply.end()) own[name] = *it;
  }
  return std::make_shared<User>(own);
}

std::shared_ptr<User> User::from_serialized(std::string_view text) {
  auto pieces = split(text, split_character());
  bool escaped = false;
  if (!pieces.empty()) {
    auto first = pieces.front();
    auto at = first.find('=');
    // Only an exact first pair "keychain_text_version=2" turns on unescaping. serialize writes
    // that pair only in the escaped form.
    escaped = at != std::string_view::npos && first.substr(0, at) == kVersionKey &&
              first.substr(at + 1) == kEscapedVersion;
  }
  Attributes attributes = Attributes::object();
  for (auto piece : pieces) {
    auto at = piece.find('=');
    std::string key(piece.substr(0, at));
    // A piece without '=' uses its whole text as the key and gets an empty value.
    std::string value =
        at == std::string_view::npos ? std::string() : std::string(piece.substr(at + 1));
    // Unescaping comes before the empty test, so "%25" becomes "%" and not null. An empty value is
    // stored as null, so an attribute written empty reads back as missing.
    if (escaped) value = unescape_value(value);
    // Later pieces with the same key replace earlier ones.
    attributes[key] = value.empty() ? nlohmann::json() : nlohmann::json(value);
  }
  return std::make_shared<User>(attributes);
}

// Searches a fixed table one entry at a time and gives null for an unknown name. read_attribute
// turns that into the shared null value, and write_attribute turns it into false.
nlohmann::json User::*User::member(std::string_view name) {
  static const std::pair<std::string_view, nlohmann::json User::*> members[] = {
      {"name", &User::name_},         {"email", &User::email_},
      {"user_id", &User::user_id_},   {"auth_token", &User::auth_token_},
      {"provider", &User::provider_}, {"locale", &User::locale_},
      {"uid", &User::uid_},           {"email_verified", &User::email_verified_},
      {"password", &User::password_}};
  for (const auto& [member_name, pointer] : members) {
    if (member_name == name) return pointer;
  }
  return nullptr;
}

const nlohmann::json& User::read_attribute(std::string_view name) const {
  // It is static so that the reference returned for an unknown name stays valid.
  static const nlohmann::json none;
  auto pointer = member(name);
  return pointer ? this->*pointer : none;
}

bool User::write_attribute(std::string_view name, const nlohmann::json& value) {
  auto pointer = member(name);
  if (!pointer) return false;
  this->*pointer = value;
  return true;
}

bool User::is_valid() const {
  // Only the five required names are checked; the optional ones never affect validity.
  return std::none_of(required_attributes().begin(), required_attributes().end(),
                      [this](const std::string& name) { return read_attribute(name).is_null(); });
}

std::string User::serialize() const {
  // The form is decided before anything is written: if any single value's text contains "-&",
  // every value is escaped, not only that one.
  bool needs_escaping = std::any_of(
      all_attributes().begin(), all_attributes().end(), [this](const std::string& name) {
        return text_form(read_attribute(name)).find(split_character()) != std::string::npos;
      });
  std::string text;
  if (needs_escaping) {
    text += kVersionKey;
    text += '=';
    text += kEscapedVersion;
  }
  for (const auto& name : all_attributes()) {
    // Without the version pair, the first attribute starts the text with no separator in front.
    // For example, a plain text reads "name=Ann-&email=a@b-&...".
    if (!text.empty()) text += split_character();
    std::string value = text_form(read_attribute(name));
    text += name + "=" + (needs_escaping ? escape_value(value) : value);
  }
  return text;
}

}  // namespace quorbly
