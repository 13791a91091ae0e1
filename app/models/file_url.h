#pragma once

#include <string>
#include <string_view>

namespace quorbly {

// The file address ("file://" and the percent-encoded absolute path) of a path; empty for an
// empty path.
std::string file_url(std::string_view path);

// The path a file address stands for, its escapes decoded. Empty for anything else: another kind
// of address, a broken escape, or an escaped NUL (which no path can hold).
std::string file_path(std::string_view url);

}  // namespace quorbly
