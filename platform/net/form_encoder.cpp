/*
 * Turns a JSON object into form-encoded key=value pairs by walking it depth-first, building
 * bracketed keys on the way down and escaping key and value only when a leaf is reached. Pairs are
 * collected in walk order and joined with "&" at the end.
 */
#include "platform/net/form_encoder.h"

#include <cmath>
#include <vector>

#include "platform/core/percent_encoding.h"

namespace platform::net {

namespace {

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
      // At the top the key is empty, so {"a":{"b":1}} yields "a[b]=1"; an empty object or array
      // adds no pair at all.
      add_pairs(key.empty() ? inner : key + "[" + inner + "]", inner_value, pairs);
    }
  } else if (value.is_array()) {
    // Nested lists stack brackets: {"a":[[1]]} gives "a[][]=1".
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
  static const core::CharacterSet kKeep = core::CharacterSet::unreserved();
  return core::percent_encode(text, kKeep);
}

std::string FormEncoder::escape_key(std::string_view text) {
  // Keys keep brackets unescaped so nesting survives; values escape them. Each static set is built
  // once, on first use.
  static const core::CharacterSet kKeep = core::CharacterSet::unreserved().with("[]");
  return core::percent_encode(text, kKeep);
}

std::string FormEncoder::encode(const nlohmann::json& parameters) {
  // A top-level array or scalar also encodes to an empty string.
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
