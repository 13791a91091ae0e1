#include "platform/media/pointer_blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace platform::media;

namespace {

// A 4x3 area at (10, 20) of the screen, grey, with 8 bytes of slack at the end of each row.
constexpr PixelRect kArea{10, 20, 4, 3};
constexpr int kStride = 4 * 4 + 8;
constexpr std::uint8_t kGrey = 0x80;

// Which of the area's pixels the pointer changed, row by row ('#' changed, '.' not), with every
// byte outside the pixels (the spare bytes and the slack) checked to be untouched.
std::vector<std::string> changed(const PointerImage& pointer) {
  std::vector<std::uint8_t> pixels(static_cast<size_t>(kStride) * kArea.height, kGrey);
  blend_pointer(pointer, kArea, pixels.data(), kStride);
  std::vector<std::string> rows;
  for (int y = 0; y < kArea.height; ++y) {
    std::string row;
    for (int x = 0; x < kStride; ++x) {
      const std::uint8_t byte = pixels[static_cast<size_t>(y * kStride + x)];
      const bool colour = x < kArea.width * 4 && x % 4 != 3;
      if (!colour) {
        EXPECT_EQ(byte, kGrey) << "byte " << x << " of row " << y;
      } else if (x % 4 == 0) {
        row += byte == kGrey ? '.' : '#';
      }
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

TEST(PointerBlendTest, DrawsOnlyWhereThePointerOverlapsTheArea) {
  // A 2x2 opaque white pointer.
  const std::vector<unsigned long> white(4, 0xffffffff);
  struct Case {
    const char* name;
    int x;
    int y;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"inside", 11, 21, {"....", ".##.", ".##."}},
      {"at the top-left corner", 10, 20, {"##..", "##..", "...."}},
      {"half out on the left", 9, 21, {"....", "#...", "#..."}},
      {"half out at the top", 12, 19, {"..##", "....", "...."}},
      {"half out on the right", 13, 20, {"...#", "...#", "...."}},
      {"half out at the bottom", 10, 22, {"....", "....", "##.."}},
      {"out past the corner", 14, 23, {"....", "....", "...."}},
      {"far away", -100, -100, {"....", "....", "...."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changed({c.x, c.y, 2, 2, white.data()}), c.rows);
  }
}

TEST(PointerBlendTest, MixesPremultipliedColoursByTheirAlpha) {
  // Blue 0x40 at half alpha (premultiplied), green see-through, red opaque, nothing.
  const std::vector<unsigned long> pointer{0x80000040, 0x0000ff00, 0xffff0000, 0x00000000};
  std::vector<std::uint8_t> pixels(4 * 4, 0xff);  // white, one row
  blend_pointer({0, 0, 4, 1, pointer.data()}, {0, 0, 4, 1}, pixels.data(), 4 * 4);
  const std::vector<std::uint8_t> expected{
      0x40 + 127, 127,  127,  0xff,  // half the white shows through the blue
      0xff,       0xff, 0xff, 0xff,  // an alpha of 0 leaves the picture as it was
      0,          0,    0xff, 0xff,  // opaque red
      0xff,       0xff, 0xff, 0xff};
  EXPECT_EQ(pixels, expected);
}
