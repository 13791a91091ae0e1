#include "platform/core/json_text.h"

namespace platform::core {

nlohmann::json parse_json(std::string_view text, int max_depth) {
  using Event = nlohmann::json::parse_event_t;
  bool too_deep = false;
  // The callback sees each array and object as it opens, at its depth (the outermost at 0);
  // once one is too deep, nothing more is kept.
  auto parsed = nlohmann::json::parse(
      text,
      [&too_deep, max_depth](int depth, Event event, nlohmann::json&) {
        if ((event == Event::object_start || event == Event::array_start) && depth >= max_depth) {
          too_deep = true;
        }
        return !too_deep;
      },
      /*allow_exceptions=*/false);
  if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return parsed;
}

}  // namespace platform::core
