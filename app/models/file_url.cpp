#include "app/models/file_url.h"

#include "platform/core/percent_encoding.h"

namespace quorbly {

std::string file_url(std::string_view path) {
  if (path.empty()) return {};
  static const platform::core::CharacterSet kKeep =
      platform::core::CharacterSet::unreserved().with("/");
  return "file://" + platform::core::percent_encode(path, kKeep);
}

std::string file_path(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (!url.starts_with(kScheme)) return {};
  url.remove_prefix(kScheme.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string path;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      path += url[i];
      continue;
    }
    // An escape needs two more characters after "%", so "%4" at the end of the text fails the
    // whole decoding.
    if (i + 2 >= url.size()) return {};
    const int high = hex(url[i + 1]);
    const int low = hex(url[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return {};
    // Two hex digits, in either case, make one byte: "%41" gives 4·16+1 = 65, the letter "A", and
    // i then skips past both digits.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

}  // namespace quorbly
