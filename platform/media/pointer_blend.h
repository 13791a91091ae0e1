#pragma once

#include <cstdint>

#include "platform/media/screen.h"

namespace platform::media {

// The pointer's picture as the X server's cursor extension hands it out: premultiplied ARGB, one
// pixel in each long, placed with its top-left corner at (x, y) of the root window.
struct PointerImage {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  const unsigned long* argb = nullptr;
};

// Draws `pointer` over a picture of `area` (32-bit BGRX pixels, rows `stride` bytes apart), where
// the two overlap.
void blend_pointer(const PointerImage& pointer, const PixelRect& area, std::uint8_t* pixels,
                   int stride);

}  // namespace platform::media
