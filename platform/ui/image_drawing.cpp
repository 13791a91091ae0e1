/*
 * Places and draws a pixmap in a rectangle: target computes the centred rectangle for the scaling
 * rule, and draw paints the pixmap there at the requested opacity.
 */
#include "platform/ui/image_drawing.h"

#include <algorithm>

namespace platform::ui {

QRectF ImageDrawing::target(const QSizeF& image, const QRectF& bounds, ImageScaling scaling) {
  // An empty image or empty bounds give an empty rectangle, which draw treats as nothing to paint.
  if (image.isEmpty() || bounds.isEmpty()) return {};
  QSizeF size = image;
  switch (scaling) {
    case ImageScaling::axes_independently:
      size = bounds.size();
      break;
    case ImageScaling::proportionally_down:
      if (size.width() > bounds.width() || size.height() > bounds.height()) {
        // For example, a 200x100 image in 100x100 bounds becomes 100x50 and sits 25 down; a
        // smaller image keeps its size.
        size.scale(bounds.size(), Qt::KeepAspectRatio);
      }
      break;
    case ImageScaling::proportionally_up_or_down:
      size.scale(bounds.size(), Qt::KeepAspectRatio);
      break;
    // The natural size is kept, so centring gives negative offsets for an image larger than the
    // bounds.
    case ImageScaling::none:
      break;
  }
  QPointF origin(bounds.x() + (bounds.width() - size.width()) / 2.0,
                 bounds.y() + (bounds.height() - size.height()) / 2.0);
  return QRectF(origin, size);
}

void ImageDrawing::draw(QPainter& painter, const QPixmap& pixmap, const QRectF& bounds,
                        ImageScaling scaling, qreal opacity) {
  if (pixmap.isNull()) return;
  QSizeF natural = pixmap.deviceIndependentSize();
  QRectF where = target(natural, bounds, scaling);
  if (where.isEmpty()) return;
  painter.save();
  // Multiplies into the painter's opacity; save and restore hand the caller back its own opacity
  // and render hints.
  painter.setOpacity(painter.opacity() * opacity);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The source is in device pixels and the target in logical size, so a high-density pixmap keeps
  // its full resolution.
  painter.drawPixmap(where, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
  painter.restore();
}

}  // namespace platform::ui
