/*
 * Every repaint fills the whole exposed area green, so the indicator's values and the stored
 * recording limit never change what is drawn.
 */
#include "app/views/time_left_indicator.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/appearance.h"

namespace quorbly {

TimeLeftIndicator::TimeLeftIndicator(QWidget* parent) : LevelIndicator(parent) {}

void TimeLeftIndicator::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(),
                   platform::ui::Appearance::color(platform::ui::Color::green_color()));
}

}  // namespace quorbly
