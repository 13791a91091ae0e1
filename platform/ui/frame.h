#pragma once

#include <string>
#include <variant>

namespace platform::ui {

// One component of a style's frame: points, or a text such as "50%-20" (a percentage of the
// superview's width or height plus an offset) or "9" (points written as text).
class FrameComponent {
 public:
  FrameComponent(double points) : value_(points) {}
  FrameComponent(int points) : value_(static_cast<double>(points)) {}
  FrameComponent(const char* text) : value_(std::string(text)) {}
  FrameComponent(std::string text) : value_(std::move(text)) {}

  bool is_number() const { return std::holds_alternative<double>(value_); }
  double number() const { return std::get<double>(value_); }
  const std::string& text() const { return std::get<std::string>(value_); }
  std::string describe() const;

  bool operator==(const FrameComponent&) const = default;

 private:
  std::variant<double, std::string> value_;
};

// An origin or a size: two components.
struct FramePair {
  FrameComponent first;
  FrameComponent second;
};

// A style's `frame`: written as a pair of pairs, Frame{{x, y}, {width, height}}, or as a
// rectangle, Frame::rect(x, y, width, height). Both read the same.
struct Frame {
  Frame(FramePair origin, FramePair size)
      : x(origin.first), y(origin.second), width(size.first), height(size.second) {}
  static Frame rect(FrameComponent x, FrameComponent y, FrameComponent width,
                    FrameComponent height) {
    return Frame({x, y}, {width, height});
  }

  FrameComponent x;
  FrameComponent y;
  FrameComponent width;
  FrameComponent height;

  bool operator==(const Frame&) const = default;
};

}  // namespace platform::ui
