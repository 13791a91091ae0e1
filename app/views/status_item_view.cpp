/*
 * Holds the status icon's picture name and opacity as plain state, and only display() turns them
 * into pixels by repainting the named image at that opacity into the status item. Each click is
 * passed unchanged to the Menubar.
 */
#include "app/views/status_item_view.h"

#include <QPainter>

#include "app/views/menubar.h"
#include "platform/ui/images.h"
#include "platform/ui/status_item.h"

namespace quorbly {

StatusItemView::StatusItemView(platform::ui::StatusItem& status_item, Menubar& click_delegate)
    : status_item_(status_item), click_delegate_(click_delegate) {}

void StatusItemView::toggle_recording(bool recording) {
  image_ = recording ? "menu_icon_recording" : "menu_icon";
}

void StatusItemView::toggle_internet_connection(bool reachable) {
  icon_fraction_ = reachable ? kReachableFraction : kUnreachableFraction;
}

QPixmap StatusItemView::drawn_icon() const {
  const QPixmap image = platform::ui::Images::named(image_);
  // A missing image is handed on as the null pixmap instead of being drawn.
  if (image.isNull()) return image;
  QPixmap drawn(image.size());
  // Without the same pixel ratio, a 2x image would cover only the top-left quarter of the new
  // pixmap.
  drawn.setDevicePixelRatio(image.devicePixelRatio());
  drawn.fill(Qt::transparent);
  QPainter painter(&drawn);
  painter.setOpacity(icon_fraction_);
  painter.drawPixmap(0, 0, image);
  return drawn;
}

void StatusItemView::display() {
  status_item_.set_icon(drawn_icon());
}

void StatusItemView::mouseDown() {
  click_delegate_.mouseDown();
}

}  // namespace quorbly
