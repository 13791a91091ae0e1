#pragma once

#include <optional>

#include "platform/media/screen.h"

namespace platform::media {

// Turns an area chosen in points on the main screen into the X11 pixels to grab.
class CaptureArea {
 public:
  // The smallest side, in pixels, a capture may have: smaller pictures are not worth encoding.
  static constexpr int kMinimumSide = 16;

  // The part of `area` that lies on `screen`, or nothing when too little of it does (less than
  // kMinimumSide pixels either way). A stored area may reach past the screen's edges (dragged
  // onto another monitor, or a screen that got smaller since): only the visible part is recorded.
  static std::optional<core::Rect> clamp_to_screen(const core::Rect& area, const Screen& screen);

  // The pixels of an area that lies on the screen, with even width and height (the encoder's
  // 4:2:0 pictures need them; the odd last column or row is left out).
  static PixelRect to_pixels(const core::Rect& area, const Screen& screen);
};

}  // namespace platform::media
