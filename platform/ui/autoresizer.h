#pragma once

#include "platform/ui/autoresizing_mask.h"
#include "platform/ui/geometry.h"

namespace platform::ui {

// What a view's frame becomes when its superview's bounds change size: along each axis the
// change is shared evenly among the flexible parts (the two margins and the size) that the mask
// names; a view whose mask names none along an axis keeps its origin and size there.
class Autoresizer {
 public:
  static Rect resize(const Rect& frame, AutoresizingMask mask, Size old_superview,
                     Size new_superview);
};

}  // namespace platform::ui
