#pragma once

namespace platform::ui {

// A colour as the stylesheets give it: red, green, blue and alpha, each 0.0 to 1.0.
struct Color {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;

  static Color rgb(double red, double green, double blue, double alpha = 1.0);
  // Hue, saturation and brightness, each 0.0 to 1.0 (hue 1.0 is a full turn).
  static Color hsb(double hue, double saturation, double brightness, double alpha = 1.0);
  static Color white(double white, double alpha = 1.0);
  static Color green_color();
  static Color red_color();

  bool operator==(const Color&) const = default;
};

}  // namespace platform::ui
