#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/frame.h"
#include "platform/ui/geometry.h"

namespace platform::ui {

// Turns a style's frame into a rectangle in the superview's coordinates. Percent expressions are
// taken of the superview's bounds at the moment of the call (width for x and width, height for y
// and height); nothing is rounded here.
class FrameRule {
 public:
  struct Result {
    std::optional<Rect> rect;
    std::string error;  // why there is no rectangle
  };

  // `superview` is the superview's bounds size, or nothing for a view without one.
  static Result resolve(const Frame& frame, std::optional<Size> superview);

  // One component against `base` (the superview's width or height); nothing for a text that is
  // neither a percent expression nor a number, or a percent without a superview.
  static std::optional<double> calculate(const FrameComponent& component,
                                         std::optional<double> base);

  // The leading decimal number of a text (blanks before it allowed; nothing numeric reads as 0).
  static double leading_number(std::string_view text);
};

}  // namespace platform::ui
