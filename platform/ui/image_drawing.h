#pragma once

#include <QPainter>
#include <QPixmap>
#include <QRect>

#include "platform/ui/style_constants.h"

namespace platform::ui {

// Where an image of a given size lands in a rectangle under a scaling rule (centred).
class ImageDrawing {
 public:
  static QRectF target(const QSizeF& image, const QRectF& bounds, ImageScaling scaling);
  static void draw(QPainter& painter, const QPixmap& pixmap, const QRectF& bounds,
                   ImageScaling scaling, qreal opacity = 1.0);
};

}  // namespace platform::ui
