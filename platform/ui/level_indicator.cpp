/*
 * Draws a framed bar whose filled length comes from fraction() and whose colour comes from
 * level(). Each setter stores one value and schedules a repaint. Values are taken as given;
 * fraction and level cope with empty or inverted ranges. The discrete style draws one segment per
 * unit of range and the continuous style one rectangle. Both grow from the right edge when the
 * direction is right to left.
 */
#include "platform/ui/level_indicator.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform::ui {

LevelIndicator::LevelIndicator(QWidget* parent) : QWidget(parent) {}

void LevelIndicator::set_min_value(double value) {
  min_ = value;
  update();
}
void LevelIndicator::set_max_value(double value) {
  max_ = value;
  update();
}
void LevelIndicator::set_warning_value(double value) {
  warning_ = value;
  update();
}
void LevelIndicator::set_critical_value(double value) {
  critical_ = value;
  update();
}
void LevelIndicator::set_double_value(double value) {
  value_ = value;
  update();
}
void LevelIndicator::set_level_indicator_style(LevelIndicatorStyle style) {
  style_ = style;
  update();
}
void LevelIndicator::set_base_writing_direction(WritingDirection direction) {
  direction_ = direction;
  update();
}

double LevelIndicator::fraction() const {
  // The negated test also covers NaN. With the defaults min 0 and max 0 the fraction is 0, so
  // nothing is filled.
  if (!(max_ > min_)) return 0.0;
  // With min 0, max 10 and value 4 the fraction is 0.4; a value of 12 is clamped to 1.0.
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

LevelIndicator::Level LevelIndicator::level() const {
  // On a rising scale, a threshold at or below the minimum counts as unset, so all-zero defaults
  // give normal. With warning 7 and critical 9, a value of 8 is a warning and 9 is critical.
  if (critical_ >= warning_) {
    if (critical_ > min_ && value_ >= critical_) return Level::critical;
    if (warning_ > min_ && value_ >= warning_) return Level::warning;
    return Level::normal;
  }
  // On a falling scale low values are the bad ones, and the thresholds are not compared with the
  // minimum. With warning 3 and critical 1, a value of 2 is a warning and 1 is critical.
  if (value_ <= critical_) return Level::critical;
  if (value_ <= warning_) return Level::warning;
  return Level::normal;
}

QColor LevelIndicator::color_of(Level level) {
  switch (level) {
    case Level::warning:
      return QColor(250, 200, 40);
    case Level::critical:
      return QColor(235, 60, 50);
    case Level::normal:
      break;
  }
  return QColor(80, 200, 70);
}

void LevelIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The half-pixel inset puts the 1-pixel pen on pixel centres so the frame stays sharp.
  QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QColor(0, 0, 0, 70));
  painter.setBrush(QColor(245, 245, 245));
  painter.drawRect(box);
  double f = fraction();
  // An empty bar still shows its frame.
  if (f <= 0.0) return;
  QRectF inner = box.adjusted(1, 1, -1, -1);
  QColor fill = color_of(level());
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  bool right_to_left = direction_ == WritingDirection::right_to_left;
  if (style_ == LevelIndicatorStyle::discrete_capacity && max_ > min_) {
    // There is one segment per unit of the rounded range, and never fewer than 1. With min 0, max
    // 5 and an inner width of 100, there are 5 segments of 20.
    int segments = std::max(1, static_cast<int>(std::lround(max_ - min_)));
    double segment = inner.width() / segments;
    // A partly filled segment is lit: with f 0.5 and 5 segments, 2.5 rounds up to 3. The small
    // epsilon stops rounding noise just above a whole number from lighting one extra segment.
    int lit = static_cast<int>(std::ceil(f * segments - 1e-9));
    for (int i = 0; i < lit; ++i) {
      double x = right_to_left ? inner.right() - (i + 1) * segment : inner.left() + i * segment;
      // Each segment is inset by 1 on each side to leave a gap. Its width stops at 0 once segments
      // are narrower than 2.
      painter.drawRect(QRectF(x + 1, inner.top(), std::max(0.0, segment - 2), inner.height()));
    }
    return;
  }
  double filled = inner.width() * f;
  // Right to left keeps the fill against the right edge.
  double x = right_to_left ? inner.right() - filled : inner.left();
  painter.drawRect(QRectF(x, inner.top(), filled, inner.height()));
}

}  // namespace platform::ui
