#pragma once

#include "platform/core/geometry.h"

namespace platform::ui {

// The interface measures views with the one rectangle of the project; view_geometry.h turns it
// into Qt's widget geometry and back.
using core::Rect;
using core::Size;

}  // namespace platform::ui
