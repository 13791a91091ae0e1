/*
 * Flipping is kept in the view's ViewState through ViewGeometry, where the geometry code reads it.
 */
#include "platform/ui/view.h"

#include "platform/ui/view_geometry.h"

namespace platform::ui {

View::View(QWidget* parent) : QWidget(parent) {}

bool View::is_flipped() const {
  return ViewGeometry::is_flipped(this);
}

void View::set_flipped(bool flipped) {
  ViewGeometry::set_flipped(this, flipped);
}

}  // namespace platform::ui
