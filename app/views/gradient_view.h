#pragma once

#include <QWidget>

#include <optional>

#include "platform/ui/color.h"

namespace quorbly {

// A view that paints its bounds with a gradient from a starting to an ending colour at an angle
// (270 by default: the starting colour at the top), or with the starting colour alone (white by
// default) when there is no ending colour, and strokes an optional border along its bounds. The
// setters are also the style keys starting_color, ending_color, angle, border_color and
// border_width.
class GradientView : public QWidget {
 public:
  explicit GradientView(QWidget* parent = nullptr);

  platform::ui::Color starting_color() const { return starting_color_; }
  std::optional<platform::ui::Color> ending_color() const { return ending_color_; }
  double angle() const { return angle_; }
  std::optional<platform::ui::Color> border_color() const { return border_color_; }
  std::optional<double> border_width() const { return border_width_; }

  void set_starting_color(const platform::ui::Color& color);
  void set_ending_color(std::optional<platform::ui::Color> color);
  void set_angle(double degrees);
  void set_border_color(std::optional<platform::ui::Color> color);
  void set_border_width(std::optional<double> width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static void register_style_keys();

  platform::ui::Color starting_color_ = platform::ui::Color::white(1.0);
  std::optional<platform::ui::Color> ending_color_;
  double angle_ = 270.0;
  std::optional<platform::ui::Color> border_color_;
  std::optional<double> border_width_;
};

}  // namespace quorbly
