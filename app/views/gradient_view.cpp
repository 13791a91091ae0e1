/*
 * Paints a widget's bounds with a linear gradient between two colours, or with a flat colour when
 * no ending colour is set, and strokes an optional border on top. The style registry maps five key
 * names to the setters. Each setter stores its value and schedules a repaint, and paintEvent reads
 * only the stored fields, so the setters may be called in any order.
 */
#include "app/views/gradient_view.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "platform/ui/appearance.h"
#include "platform/ui/property_registry.h"

namespace quorbly {

using platform::ui::Appearance;
using platform::ui::Color;
using platform::ui::StyleValue;

GradientView::GradientView(QWidget* parent) : QWidget(parent) {
  // A function-local static is initialised once per process, so the keys are defined when the
  // first GradientView is built and never again.
  static const bool registered = (register_style_keys(), true);
  (void)registered;
}

void GradientView::register_style_keys() {
  using Registry = platform::ui::PropertyRegistry;
  // Makes a key that takes only colours: any other value, null included, returns false and leaves
  // the view unchanged.
  auto color_key = [](const std::string& key, void (GradientView::*set)(const Color&)) {
    Registry::define<GradientView>(key, [set](GradientView& view, const StyleValue& value) {
      auto color = value.as_color();
      if (color) (view.*set)(*color);
      return color.has_value();
    });
  };
  color_key("starting_color", &GradientView::set_starting_color);
  Registry::define<GradientView>("ending_color", [](GradientView& view, const StyleValue& value) {
    auto color = value.as_color();
    // Null clears the ending colour, which makes paintEvent fall back to the flat starting colour.
    if (color || value.is_null()) view.set_ending_color(color);
    return color.has_value() || value.is_null();
  });
  Registry::define<GradientView>("border_color", [](GradientView& view, const StyleValue& value) {
    auto color = value.as_color();
    if (color || value.is_null()) view.set_border_color(color);
    return color.has_value() || value.is_null();
  });
  Registry::define<GradientView>("angle", [](GradientView& view, const StyleValue& value) {
    auto degrees = value.as_number();
    if (degrees) view.set_angle(*degrees);
    return degrees.has_value();
  });
  Registry::define<GradientView>("border_width", [](GradientView& view, const StyleValue& value) {
    auto width = value.as_number();
    // Null removes the width, and with it the border.
    if (width || value.is_null()) view.set_border_width(width);
    return width.has_value() || value.is_null();
  });
}

void GradientView::set_starting_color(const Color& color) {
  starting_color_ = color;
  update();
}

void GradientView::set_ending_color(std::optional<Color> color) {
  ending_color_ = color;
  update();
}

void GradientView::set_angle(double degrees) {
  angle_ = degrees;
  update();
}

void GradientView::set_border_color(std::optional<Color> color) {
  border_color_ = color;
  update();
}

void GradientView::set_border_width(std::optional<double> width) {
  border_width_ = width;
  update();
}

void GradientView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QRectF bounds = rect();
  if (ending_color_) {
    // The angle counts counter-clockwise from the x axis with y upwards, so in Qt's downward y
    // the direction's vertical part changes sign. The gradient runs across the whole bounds.
    double radians = angle_ * M_PI / 180.0;
    QPointF direction(std::cos(radians), -std::sin(radians));
    // Half the gradient's length is the bounds' extent along the direction. For 200 by 100 at the
    // default 270 degrees, the direction is (0, 1), half is 50, and the line runs from (100, 0) at
    // the top to (100, 100) at the bottom.
    double half =
        (std::abs(bounds.width() * direction.x()) + std::abs(bounds.height() * direction.y())) /
        2.0;
    QPointF centre = bounds.center();
    QLinearGradient gradient(centre - direction * half, centre + direction * half);
    gradient.setColorAt(0.0, Appearance::color(starting_color_));
    gradient.setColorAt(1.0, Appearance::color(*ending_color_));
    painter.fillRect(bounds, gradient);
  } else {
    // A flat colour only needs the area being repainted, while the gradient above is laid out over
    // the whole bounds.
    painter.fillRect(event->rect(), Appearance::color(starting_color_));
  }
  // A border needs both a colour and a width; if either is unset, nothing is stroked.
  if (border_color_ && border_width_) {
    // Centred on the bounds: only the inner half shows.
    QPen pen(Appearance::color(*border_color_));
    pen.setWidthF(*border_width_);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds);
  }
}

}  // namespace quorbly
