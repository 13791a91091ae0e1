#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace platform::net {

// Form encoding of request parameters (query strings and x-www-form-urlencoded bodies).
//  - a leaf becomes key=value; a nested map's entries get the outer key and their own in
//    brackets (a[b][c]); a list's members each get the list's key followed by "[]";
//  - at each level the keys go in ascending order; a list keeps its own order;
//  - null goes out as the key alone, true/false as 1/0, numbers in decimal;
//  - keys and values are percent-escaped in UTF-8, everything but letters, digits and "-._~"
//    (brackets and "." stay as they are in keys);
//  - pairs are joined with "&".
class FormEncoder {
 public:
  // The encoded pairs of a map of parameters; empty for null or an empty map.
  static std::string encode(const nlohmann::json& parameters);

  static std::string escape_value(std::string_view text);
  static std::string escape_key(std::string_view text);

  // The content type of an encoded body.
  static constexpr const char* kContentType = "application/x-www-form-urlencoded; charset=utf-8";
};

}  // namespace platform::net
