#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbly {

// One recipient as typed into the sharing screen's token field: the first e-mail address found in
// the text, and a display name (the text without that address in angle brackets, trimmed).
//
// Addresses are matched without regard to case, and an address must stand on its own: when the
// text right before or after the match belongs to the same word (as in "john#doe@example.com",
// where the pattern alone would find "doe@example.com"), the recipient is not valid rather than
// someone else's address.
class EmailToken {
 public:
  explicit EmailToken(std::string raw);

  // The address pattern (ECMAScript syntax, matched case-insensitively).
  static const std::string& email_regex();
  // The first address in `text` that stands on its own, or none (see the class comment).
  static std::optional<std::string> scan_email(std::string_view text);
  // `text` without every "<address>" (taken as plain characters), with blanks trimmed at both ends.
  static std::string scan_name(std::string_view text, const std::optional<std::string>& address);

  const std::string& raw() const { return raw_; }
  const std::optional<std::string>& email() const { return email_; }
  bool is_valid_email() const { return email_.has_value(); }
  const std::string& display_string() const { return display_string_; }
  // "<display name> <<address>>"; empty for a token that is not valid (those are never sent).
  std::string coded_format() const;

  bool operator==(const EmailToken&) const = default;

 private:
  std::string raw_;
  std::optional<std::string> email_;
  std::string display_string_;
};

}  // namespace quorbly
