/*
 * Converts capture areas given in points, with the origin at the bottom left, into X11 pixel
 * rectangles, with the origin at the top left. clamp_to_screen intersects the area with the
 * screen's frame and rejects slivers. to_pixels then rounds outwards and makes both sides even.
 */
#include "platform/media/capture_area.h"

#include <algorithm>
#include <cmath>

namespace platform::media {

std::optional<core::Rect> CaptureArea::clamp_to_screen(const core::Rect& area,
                                                       const Screen& screen) {
  // NaN or infinite coordinates, empty areas and a scale that is not positive are refused before
  // any arithmetic.
  if (!std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) ||
      !std::isfinite(area.height) || area.width <= 0 || area.height <= 0 ||
      screen.scale_factor <= 0) {
    return std::nullopt;
  }
  const core::Rect frame = screen.frame();
  const double left = std::max(area.x, frame.x);
  const double bottom = std::max(area.y, frame.y);
  const double right = std::min(area.x + area.width, frame.x + frame.width);
  const double top = std::min(area.y + area.height, frame.y + frame.height);
  const core::Rect clamped{left, bottom, right - left, top - bottom};
  const PixelRect pixels = to_pixels(clamped, screen);
  // The size is checked in pixels after rounding; for example, at scale 2 an area from x 0 to 7
  // points gives 14 pixels and is refused.
  if (right <= left || top <= bottom || pixels.width < kMinimumSide ||
      pixels.height < kMinimumSide) {
    return std::nullopt;
  }
  return clamped;
}

PixelRect CaptureArea::to_pixels(const core::Rect& area, const Screen& screen) {
  const double s = screen.scale_factor;
  const int screen_w = screen.pixels.width;
  const int screen_h = screen.pixels.height;
  // Edges round outwards, and the 1e-6 slack snaps values that are within a hair of a whole pixel
  // to it, so float error adds no extra pixel.
  const int left = std::clamp(static_cast<int>(std::floor(area.x * s + 1e-6)), 0, screen_w);
  const int right =
      std::clamp(static_cast<int>(std::ceil((area.x + area.width) * s - 1e-6)), left, screen_w);
  // Points grow upwards from the bottom edge; X11 rows grow downwards from the top edge.
  const int top = std::clamp(
      screen_h - static_cast<int>(std::ceil((area.y + area.height) * s - 1e-6)), 0, screen_h);
  const int bottom =
      std::clamp(screen_h - static_cast<int>(std::floor(area.y * s + 1e-6)), top, screen_h);
  // Clearing the low bit rounds down to even: a 101-pixel span becomes 100.
  const int width = (right - left) & ~1;
  const int height = (bottom - top) & ~1;
  // An odd row is dropped at the top, so that the area keeps its bottom edge where it was asked.
  return {screen.pixels.x + left, screen.pixels.y + bottom - height, width, height};
}

}  // namespace platform::media
