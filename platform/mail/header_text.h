#pragma once

#include <string>
#include <string_view>

namespace platform::mail {

// Header values of an outgoing message. Every value stays on its own header: text that could
// break a line is refused by the caller (has_line_break), everything else is written either as
// it is or as RFC 2047 encoded words, so that the recipient sees exactly the text given.
class HeaderText {
 public:
  // True when the text holds a CR, LF or NUL, any of which could end the header early.
  static bool has_line_break(std::string_view text);

  // An unstructured value (a subject): plain when it survives header folding unchanged (printable
  // ASCII, single blanks between words, no long words, nothing that reads as an encoded word),
  // else UTF-8 encoded words.
  static std::string unstructured(std::string_view text);

  // A display name as a phrase: a quoted string when plain ASCII would do, else encoded words.
  static std::string phrase(std::string_view name);

  // One mailbox of an address header: `phrase <address>`, or the bare address without a name.
  static std::string mailbox(std::string_view name, std::string_view address);

  // True for an address usable on an SMTP command line and in a header: dot-atom local part,
  // "@", and a host name of letters, digits and hyphens; ASCII only, at most 254 characters.
  static bool is_valid_address(std::string_view address);

  // The domain of an address (the text after the last "@"), or empty.
  static std::string_view domain_of(std::string_view address);
};

}  // namespace platform::mail
