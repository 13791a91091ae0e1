#include "platform/net/form_encoder.h"

#include <cmath>
#include <vector>

namespace platform::net {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string escape(std::string_view text, bool keep_brackets) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_unreserved(c) || (keep_brackets && (c == '[' || c == ']'))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string leaf_text(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) {
    double number = value.get<double>();
    // Whole numbers stored as floating point go out without a fraction.
    if (std::fabs(number) < 1e15 && number == std::trunc(number)) {
      return std::to_string(static_cast<long long>(number));
    }
    return value.dump();
  }
  return value.dump();  // anything else in its JSON text
}

void add_pairs(const std::string& key, const nlohmann::json& value,
               std::vector<std::string>& pairs) {
  if (value.is_object()) {
    // nlohmann::json keeps object keys sorted in ascending byte order.
    for (const auto& [inner, inner_value] : value.items()) {
      add_pairs(key.empty() ? inner : key + "[" + inner + "]", inner_value, pairs);
    }
  } else if (value.is_array()) {
    for (const auto& member : value)
      add_pairs(key + "[]", member, pairs);
  } else if (value.is_null()) {
    pairs.push_back(FormEncoder::escape_key(key));
  } else {
    pairs.push_back(FormEncoder::escape_key(key) + "=" +
                    FormEncoder::escape_value(leaf_text(value)));
  }
}

}  // namespace

std::string FormEncoder::escape_value(std::string_view text) {
  return escape(text, false);
}

std::string FormEncoder::escape_key(std::string_view text) {
  return escape(text, true);
}

std::string FormEncoder::encode(const nlohmann::json& parameters) {
  if (!parameters.is_object()) return {};
  std::vector<std::string> pairs;
  add_pairs("", parameters, pairs);
  std::string out;
  for (const auto& pair : pairs) {
    if (!out.empty()) out += '&';
    out += pair;
  }
  return out;
}

}  // namespace platform::net
