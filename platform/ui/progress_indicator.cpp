/*
 * Draws a bar or a spinner from the stored style, range and value, and animates it with a
 * repeating main-loop timer that advances the phase and repaints. Each setter stores its value and
 * asks for a repaint. start_animation, stop_animation, showEvent and hideEvent all go through
 * follow_visibility, which keeps one timer while animating and visible and none otherwise; the
 * phase is kept while hidden.
 */
#include "platform/ui/progress_indicator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace platform::ui {

ProgressIndicator::ProgressIndicator(QWidget* parent) : QWidget(parent) {}

ProgressIndicator::~ProgressIndicator() {
  // Cancels the timer, so the main loop stops posting ticks for this widget.
  stop_animation();
}

void ProgressIndicator::set_style(ProgressIndicatorStyle style) {
  style_ = style;
  update();
}

void ProgressIndicator::set_control_size(ControlSize size) {
  control_size_ = size;
  update();
}

void ProgressIndicator::set_indeterminate(bool indeterminate) {
  indeterminate_ = indeterminate;
  update();
}

void ProgressIndicator::set_min_value(double value) {
  min_ = value;
  update();
}

void ProgressIndicator::set_max_value(double value) {
  max_ = value;
  update();
}

void ProgressIndicator::set_double_value(double value) {
  value_ = value;
  update();
}

double ProgressIndicator::fraction() const {
  // An empty or inverted range makes the bar all or nothing: min 0, max 0 and value 0 gives 1.0,
  // while value -1 gives 0.0.
  if (!(max_ > min_)) return value_ >= max_ ? 1.0 : 0.0;
  // Example: min 0, max 100 and value 25 give 0.25; value 150 clamps to 1.0.
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

void ProgressIndicator::start_animation() {
  animating_ = true;
  follow_visibility();
}

void ProgressIndicator::stop_animation() {
  animating_ = false;
  follow_visibility();
  // Repaints so that the stopped indicator is drawn still at its kept phase.
  update();
}

void ProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow_visibility();
}

void ProgressIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  follow_visibility();
}

void ProgressIndicator::follow_visibility() {
  const bool run = animating_ && isVisible();
  // Leaving the animation or the screen cancels the timer but leaves the phase as it is.
  if (!run && timer_ != 0) {
    if (core::EventLoop::has_main()) core::EventLoop::main().cancel(timer_);
    timer_ = 0;
  }
  // A second start while running keeps the one timer; without a main loop nothing is posted and
  // the indicator stays still.
  if (!run || timer_ != 0 || !core::EventLoop::has_main()) return;
  // The tick holds a guarded pointer, so a tick that fires after the widget is destroyed does
  // nothing.
  QPointer<ProgressIndicator> self(this);
  // Twelve ticks a second, in common modes rather than the default mode that modal sessions hold
  // back.
  timer_ = core::EventLoop::main().post_repeating(
      core::seconds(1.0 / 12.0),
      [self] {
        if (!self) return;
        ++self->phase_;
        self->update();
      },
      core::TimerMode::common_modes);
}

void ProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (style_ == ProgressIndicatorStyle::spinning) {
    paint_spinner(painter);
  } else {
    paint_bar(painter);
  }
}

void ProgressIndicator::paint_bar(QPainter& painter) {
  // The track is at most 12 px thick for the regular size and 8 px otherwise, and never thicker
  // than the widget.
  qreal thickness =
      control_size_ == ControlSize::regular ? std::min(height(), 12) : std::min(height(), 8);
  // Half-pixel insets put the 1-px outline on pixel centres; the track is centred vertically.
  QRectF track(0.5, (height() - thickness) / 2.0 + 0.5, width() - 1.0, thickness - 1.0);
  qreal radius = track.height() / 2.0;
  painter.setPen(QColor(0, 0, 0, 50));
  painter.setBrush(QColor(228, 228, 228));
  painter.drawRoundedRect(track, radius, radius);
  QColor fill(52, 120, 246);
  if (indeterminate_) {
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill.lighter(130));
    qreal stripe = 12.0;
    // Stripes move two pixels a step and repeat every 24 px: phase 13 gives a shift of 26 mod 24 =
    // 2.
    qreal shift = std::fmod(phase_ * 2.0, stripe * 2.0);
    // Starting one period left of zero keeps the left end covered as the shift grows.
    for (qreal x = -stripe * 2 + shift; x < width(); x += stripe * 2) {
      QPolygonF band;
      band << QPointF(x, track.bottom()) << QPointF(x + stripe, track.top())
           << QPointF(x + stripe * 2, track.top()) << QPointF(x + stripe, track.bottom());
      painter.drawPolygon(band);
    }
    painter.restore();
    return;
  }
  double f = fraction();
  // With nothing done, only the empty track is drawn.
  if (f <= 0.0) return;
  QRectF filled = track;
  // Example: a 101-px widget has a 100-px track, and fraction 0.25 fills 25 px of it.
  filled.setWidth(track.width() * f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(filled, radius, radius);
}

void ProgressIndicator::paint_spinner(QPainter& painter) {
  constexpr int kSpokes = 12;
  qreal side = std::min(width(), height());
  // Too small to draw spokes in.
  if (side <= 2) return;
  QPointF centre(width() / 2.0, height() / 2.0);
  qreal outer = side / 2.0 - 1.0;
  qreal inner = outer * 0.45;
  qreal stroke = std::max(1.5, side / 11.0);
  // Example: phase 14 puts the lead on spoke 2.
  int lead = phase_ % kSpokes;
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the animation's lead is darkest; the others fade behind it.
    int behind = (lead - i + kSpokes) % kSpokes;
    // The lead (behind 0) gets 40 + 11 * 180 / 11 = 220; the spoke right after it in index order
    // (behind 11) gets 40.
    int alpha = 40 + (kSpokes - 1 - behind) * 180 / (kSpokes - 1);
    // Spoke 0 points straight up, and the indices run clockwise in the widget's y-down
    // coordinates.
    double angle = (2.0 * M_PI * i) / kSpokes - M_PI / 2.0;
    QPointF direction(std::cos(angle), std::sin(angle));
    QPen pen(QColor(60, 60, 60, alpha), stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(centre + direction * inner, centre + direction * outer);
  }
}

}  // namespace platform::ui
