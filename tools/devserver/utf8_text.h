#pragma once

#include <string>
#include <string_view>

namespace quorbly::devserver {

// Bytes that arrived from outside, checked or made fit for JSON, which holds only UTF-8 text.
class Utf8Text {
 public:
  static bool is_valid(std::string_view bytes);
  // The bytes with every one that is not part of valid UTF-8 written as "\xHH" (and every
  // backslash doubled, so that the escape reads one way only).
  static std::string escaped(std::string_view bytes);
};

}  // namespace quorbly::devserver
