/*
 * Maps a stylesheet's autoresizing name to one of the predefined masks by exact, case-sensitive
 * comparison; "none" is accepted too, and any other name gives an empty optional.
 */
#include "platform/ui/autoresizing_mask.h"

namespace platform::ui {

std::optional<AutoresizingMask> AutoresizingMask::named(std::string_view name) {
  if (name == "flexible_width") return autoresizing::flexible_width;
  if (name == "fill") return autoresizing::fill;
  if (name == "fill_top") return autoresizing::fill_top;
  if (name == "fill_bottom") return autoresizing::fill_bottom;
  if (name == "fixed_middle_left") return autoresizing::fixed_middle_left;
  if (name == "fixed_middle_right") return autoresizing::fixed_middle_right;
  if (name == "none") return autoresizing::none;
  return std::nullopt;
}

}  // namespace platform::ui
