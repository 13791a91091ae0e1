#pragma once

namespace platform::core {

// Sizes and rectangles in points, kept as doubles until they become a widget's geometry or a
// capture's pixels.
struct Size {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const Size&) const = default;
};

// A rectangle in points: origin (x, y) and size, y growing upwards. A view's frame is in its
// superview's coordinates (from the bottom edge unless the superview is flipped); an area of the
// screen is measured from the main screen's bottom-left corner.
struct Rect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  Size size() const { return Size{width, height}; }
  bool operator==(const Rect&) const = default;
};

}  // namespace platform::core
