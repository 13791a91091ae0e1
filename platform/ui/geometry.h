#pragma once

namespace platform::ui {

// Sizes and rectangles in points, kept as doubles until they become a widget's integer geometry.
struct Size {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const Size&) const = default;
};

// A frame in its superview's coordinates: origin (x, y) and size. y grows upwards from the
// superview's bottom edge unless the superview is flipped.
struct Rect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  Size size() const { return Size{width, height}; }
  bool operator==(const Rect&) const = default;
};

}  // namespace platform::ui
