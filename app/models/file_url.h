#pragma once

#include <string>
#include <string_view>

namespace quorbly {

// The file address ("file://" and the percent-encoded absolute path) of a path; empty for an
// empty path.
std::string file_url(std::string_view path);

}  // namespace quorbly
