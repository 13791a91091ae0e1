/*
 * Checks that a generated 320 by 180 thumbnail encodes to PNG bytes. The bytes must have the
 * signature, an IHDR chunk holding the size, a closing IEND chunk, and room for the uncompressed
 * rows.
 */
#include "tools/devserver/png_image.h"

#include <gtest/gtest.h>

namespace quorbly::devserver {
namespace {

TEST(PngImage, WritesAValidPngHeaderAndSize) {
  const std::string png = PngImage::thumbnail(320, 180, 7).encode();
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // Reads a big-endian 32-bit value. IHDR data starts at offset 16, after the 8-byte signature,
  // the 4-byte length and the 4-byte type.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 320u);
  EXPECT_EQ(be32(20), 180u);
  // The IEND type sits 8 bytes from the end, before the 4-byte CRC.
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
  // Raw rows: 180 * (1 + 320 * 3) bytes, stored in blocks of at most 65535.
  EXPECT_GT(png.size(), 180u * 961u);
}

}  // namespace
}  // namespace quorbly::devserver
