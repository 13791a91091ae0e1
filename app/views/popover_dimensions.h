#pragma once

namespace quorbly {

// The popover's size in points; the idle, input-choice, recording and sharing screens' root
// frames read it.
inline constexpr double POPOVER_WIDTH = 330.0;
inline constexpr double POPOVER_HEIGHT = 450.0;

}  // namespace quorbly
