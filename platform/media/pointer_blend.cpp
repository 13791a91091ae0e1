/*
 * Composites a premultiplied ARGB pointer image onto a BGRX picture, but only inside the overlap
 * of the pointer rectangle and the picture's area in root-window coordinates.
 */
#include "platform/media/pointer_blend.h"

#include <algorithm>

namespace platform::media {

void blend_pointer(const PointerImage& pointer, const PixelRect& area, std::uint8_t* pixels,
                   int stride) {
  // This is the intersection of the two rectangles; with no overlap, right ≤ left or bottom ≤ top
  // and both loops draw nothing.
  const int left = std::max(pointer.x, area.x);
  const int top = std::max(pointer.y, area.y);
  const int right = std::min(pointer.x + pointer.width, area.x + area.width);
  const int bottom = std::min(pointer.y + pointer.height, area.y + area.height);
  for (int y = top; y < bottom; ++y) {
    const unsigned long* source =
        pointer.argb + static_cast<long>(y - pointer.y) * pointer.width + (left - pointer.x);
    std::uint8_t* target = pixels + static_cast<long>(y - area.y) * stride + (left - area.x) * 4;
    for (int x = left; x < right; ++x, ++source, target += 4) {
      const auto argb = static_cast<std::uint32_t>(*source);
      const std::uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      // Premultiplied: the pointer's colour is added to what shows through it.
      for (int channel = 0; channel < 3; ++channel) {
        // Channel 0 is the lowest byte (blue), which matches byte 0 of a BGRX pixel. Example:
        // alpha 128 and colour 100 over 200 gives 100 + (200·127+127)/255 = 200.
        const std::uint32_t colour = (argb >> (8 * channel)) & 0xff;
        target[channel] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, colour + (target[channel] * (255 - alpha) + 127) / 255));
      }
    }
  }
}

}  // namespace platform::media
