/*
 * Builds colours from RGB, HSB or grey values; every path ends in rgb, which clamps each channel
 * to 0..1.
 */
#include "platform/ui/color.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
double unit(double value) {
  return std::clamp(value, 0.0, 1.0);
}
}  // namespace

Color Color::rgb(double red, double green, double blue, double alpha) {
  return Color{unit(red), unit(green), unit(blue), unit(alpha)};
}

Color Color::hsb(double hue, double saturation, double brightness, double alpha) {
  // The hue wraps by its fractional part, so -0.25 reads as 0.75.
  double h = hue - std::floor(hue);  // a hue of 1.0 is red again
  double s = unit(saturation);
  double v = unit(brightness);
  double sector = h * 6.0;
  // The % 6 sends a sector of 6 back to red; rounding gives that sector for a hue just below a
  // whole number.
  int index = static_cast<int>(std::floor(sector)) % 6;
  double f = sector - std::floor(sector);
  double p = v * (1.0 - s);
  double q = v * (1.0 - s * f);
  double t = v * (1.0 - s * (1.0 - f));
  // Each case is one sixth of the hue circle: hue 1/3 at full saturation and brightness lands in
  // sector 2 with f 0 and gives rgb(0, 1, 0).
  switch (index) {
    case 0:
      return rgb(v, t, p, alpha);
    case 1:
      return rgb(q, v, p, alpha);
    case 2:
      return rgb(p, v, t, alpha);
    case 3:
      return rgb(p, q, v, alpha);
    case 4:
      return rgb(t, p, v, alpha);
    default:
      return rgb(v, p, q, alpha);
  }
}

Color Color::white(double white, double alpha) {
  return rgb(white, white, white, alpha);
}

Color Color::green_color() {
  return rgb(0.0, 1.0, 0.0);
}

Color Color::red_color() {
  return rgb(1.0, 0.0, 0.0);
}

}  // namespace platform::ui
