#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/media/media_result.h"

namespace quorbly::test_support {

// One picture at the capture's 30 frames a second: how far a measured duration may be off.
inline constexpr double kFrame = 1.0 / 30;

// The sound of a file, decoded: how long it lasts, its pitch (the strongest frequency, to the
// hertz) and its level.
struct SoundReport {
  double seconds = 0;
  double frequency = 0;
  double rms = 0;  // 0 to 1
};

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows of R, G, B bytes
  // Packed 0xRRGGBB at (x, y), origin top-left.
  std::uint32_t color_at(int x, int y) const;
};

// Reads back what recordings and exports hold.
class RecordedMedia {
 public:
  static platform::media::Result<SoundReport> sound(const std::filesystem::path& file);
  // The picture number `index` of the file (counted from 0; -1 for the last).
  static platform::media::Result<RgbPicture> picture(const std::filesystem::path& file, int index);
  // Every picture of the file, in order.
  static platform::media::Result<std::vector<RgbPicture>> pictures(
      const std::filesystem::path& file);
};

// Whether two colours differ by at most `tolerance` in every component.
bool colors_near(std::uint32_t a, std::uint32_t b, int tolerance);

}  // namespace quorbly::test_support
