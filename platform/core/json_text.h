#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace platform::core {

// No reply or stored text of ours nests arrays and objects anywhere near this deep.
inline constexpr int kMaxJsonDepth = 64;

// Parses a JSON text. The result is discarded (`is_discarded()`) when the text is not valid JSON
// or nests arrays and objects more than `max_depth` levels deep: such a text is refused while it
// is parsed, because copying, comparing or printing a value recurses once per level and a deep
// enough one would overflow the stack. Use it for every text that comes from outside.
nlohmann::json parse_json(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace platform::core
