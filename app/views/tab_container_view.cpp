/*
 * Only flips the coordinates at construction and adds no behaviour of its own.
 */
#include "app/views/tab_container_view.h"

namespace quorbly {

TabContainerView::TabContainerView(QWidget* parent) : View(parent) {
  set_flipped(true);
}

}  // namespace quorbly
