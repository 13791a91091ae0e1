#pragma once

#include <string>

#include "platform/core/geometry.h"

namespace platform::media {

// A rectangle in X11 pixels, origin at the top-left corner of the root window (y grows downwards).
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The main screen: the primary monitor of an X11 display.
struct Screen {
  std::string display;        // X11 display name, such as ":0"
  PixelRect pixels;           // the monitor's place in the root window
  double scale_factor = 1.0;  // pixels per point

  // The screen's frame in points: origin (0, 0), the screen's size.
  core::Rect frame() const {
    return {0, 0, pixels.width / scale_factor, pixels.height / scale_factor};
  }
};

}  // namespace platform::media
