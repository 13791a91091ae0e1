#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorbly::devserver {

// Reads a form-encoded body or query into nested maps and lists: "a[b]=1" becomes
// {"a": {"b": "1"}}, "l[]=x&l[]=y" becomes {"l": ["x", "y"]}, a key without "=" becomes null.
// Every value stays a text.
class FormDecoder {
 public:
  static nlohmann::json decode(std::string_view encoded);
  static std::string percent_decode(std::string_view text);
};

}  // namespace quorbly::devserver
