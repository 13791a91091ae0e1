/*
 * Parses form-encoded text into JSON. Each '&'-separated pair is percent-decoded and its key is
 * split into bracket segments. place() then walks or builds nested objects and arrays along those
 * segments, so later pairs extend or overwrite what earlier ones built.
 */
#include "tools/devserver/form_decoder.h"

#include <vector>

namespace quorbly::devserver {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "a[b][]" -> {"a", "b", ""}
std::vector<std::string> key_path(const std::string& key) {
  std::vector<std::string> path;
  const size_t open = key.find('[');
  path.push_back(key.substr(0, open));
  size_t at = open;
  // Text after a closing bracket that is not another '[' is dropped, so "a[b]c" gives {"a", "b"};
  // an unclosed '[' ends the split, so "a[b" gives {"a"}.
  while (at != std::string::npos && at < key.size() && key[at] == '[') {
    const size_t close = key.find(']', at);
    if (close == std::string::npos) break;
    path.push_back(key.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  return path;
}

void place(nlohmann::json& node, const std::vector<std::string>& path, size_t index,
           nlohmann::json value) {
  const std::string& segment = path[index];
  const bool last = index + 1 == path.size();
  // An empty segment past the first means "append to a list"; a value already at that place that
  // is not a list is replaced by an empty list.
  if (segment.empty() && index > 0) {
    if (!node.is_array()) node = nlohmann::json::array();
    if (last) {
      node.push_back(std::move(value));
    } else {
      // A list of maps: a new member starts when its key is already taken in the last one.
      const std::string& next = path[index + 1];
      // Example: "l[][n]=1&l[][v]=2&l[][n]=3" gives [{"n":"1","v":"2"},{"n":"3"}], because the
      // third pair finds "n" already taken and starts a new map.
      if (node.empty() || !node.back().is_object() || node.back().contains(next)) {
        node.push_back(nlohmann::json::object());
      }
      place(node.back(), path, index + 1, std::move(value));
    }
    return;
  }
  if (!node.is_object()) node = nlohmann::json::object();
  if (last) {
    node[segment] = std::move(value);
  } else {
    place(node[segment], path, index + 1, std::move(value));
  }
}

}  // namespace

std::string FormDecoder::percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // '+' stands for a space, as in form encoding; a '%' not followed by two hex digits is kept as
    // it is, so "100%" stays "100%".
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<nlohmann::json> FormDecoder::decode(std::string_view encoded) {
  nlohmann::json result = nlohmann::json::object();
  size_t start = 0;
  // The <= lets the pair after the last '&' be read; empty pairs from "&&" or a trailing '&' are
  // skipped below.
  while (start <= encoded.size()) {
    size_t end = encoded.find('&', start);
    if (end == std::string_view::npos) end = encoded.size();
    const std::string_view pair = encoded.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    const std::string key = percent_decode(pair.substr(0, equals));
    nlohmann::json value = nullptr;
    if (equals != std::string_view::npos) value = percent_decode(pair.substr(equals + 1));
    // A pair with an empty key, such as "=x", is dropped.
    if (key.empty()) continue;
    const auto path = key_path(key);
    if (path.size() > kMaxDepth) return std::nullopt;
    place(result, path, 0, std::move(value));
  }
  return result;
}

}  // namespace quorbly::devserver
