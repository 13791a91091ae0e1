/*
 * Computes a view's new frame after its superview changes size by applying the size change on each
 * axis separately. resize splits the frame into an x axis and a y axis, resize_axis shifts or
 * stretches each one, and the two results are joined back into one rectangle.
 */
#include "platform/ui/autoresizer.h"

namespace platform::ui {

namespace {

struct Axis {
  double origin;
  double length;
};

Axis resize_axis(Axis axis, bool min_flexible, bool size_flexible, bool max_flexible,
                 double delta) {
  int flexible = int(min_flexible) + int(size_flexible) + int(max_flexible);
  if (flexible == 0 || delta == 0.0) return axis;
  // The change is shared evenly among the flexible parts. For example, a width grown by 30 with
  // width_sizable and max_x_margin gives a share of 15 each: the width grows by 15 and the origin
  // stays, since a flexible max margin moves nothing.
  double share = delta / flexible;
  if (min_flexible) axis.origin += share;
  if (size_flexible) axis.length += share;
  return axis;
}

}  // namespace

Rect Autoresizer::resize(const Rect& frame, AutoresizingMask mask, Size old_superview,
                         Size new_superview) {
  using M = AutoresizingMask;
  Axis x =
      resize_axis({frame.x, frame.width}, mask.has(M::min_x_margin), mask.has(M::width_sizable),
                  mask.has(M::max_x_margin), new_superview.width - old_superview.width);
  Axis y =
      resize_axis({frame.y, frame.height}, mask.has(M::min_y_margin), mask.has(M::height_sizable),
                  mask.has(M::max_y_margin), new_superview.height - old_superview.height);
  return Rect{x.origin, y.origin, x.length, y.length};
}

}  // namespace platform::ui
