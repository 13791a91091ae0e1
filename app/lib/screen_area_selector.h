#pragma once

#include <optional>

#include "platform/core/geometry.h"

namespace quorbly {

// The recording area the user dragged out, kept under the setting "selected_area" as four numbers
// (x, y, width, height in points from the main screen's bottom-left corner).
class ScreenAreaSelector {
 public:
  static void reset_selection_area();
  static bool has_selected_area();
  // None without a stored area, or when what is stored is not four numbers.
  static std::optional<platform::core::Rect> selection_area();
  static bool selected_area_ok(double x, double y, double width, double height);
};

}  // namespace quorbly
