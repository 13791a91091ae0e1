#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorbly::devserver {

// Reads a form-encoded body or query into nested maps and lists: "a[b]=1" becomes
// {"a": {"b": "1"}}, "l[]=x&l[]=y" becomes {"l": ["x", "y"]}, a key without "=" becomes null.
// Every value stays a text. A key nested deeper than `kMaxDepth` makes the whole form unreadable
// (none).
class FormDecoder {
 public:
  static constexpr size_t kMaxDepth = 32;
  static std::optional<nlohmann::json> decode(std::string_view encoded);
  static std::string percent_decode(std::string_view text);
};

}  // namespace quorbly::devserver
