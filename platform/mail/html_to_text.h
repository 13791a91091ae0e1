#pragma once

#include <string>
#include <string_view>

namespace platform::mail {

// Makes the plain-text alternative of an HTML body with libxml2's HTML parser: the visible text
// with blocks on lines of their own, paragraphs apart, list items as "- ", and each link's
// address after its text when the text does not already show it. Scripts, styles and the head are
// left out. Never fails: whatever the parser recovers is used.
class HtmlToText {
 public:
  static std::string convert(std::string_view html);
};

}  // namespace platform::mail
