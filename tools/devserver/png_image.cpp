/*
 * Builds a 24-bit RGB picture in memory and writes it out as PNG bytes without a compression
 * library. set_pixel fills a row-major buffer of three bytes per pixel. encode wraps the rows in
 * IHDR, IDAT and IEND chunks, each closed by a CRC-32, and packs the pixel data as a zlib stream
 * of stored deflate blocks ending in an Adler-32 checksum. thumbnail draws a seeded gradient and a
 * light triangle through set_pixel, so any part of the drawing that falls outside the picture is
 * dropped.
 */
#include "tools/devserver/png_image.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace quorbly::devserver {

namespace {

std::uint32_t crc32(const std::string& data, std::uint32_t crc = 0) {
  // Built once on first use; each entry is the CRC of one byte value, so the loop below folds in
  // one byte per step.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverting before and after gives the usual CRC-32 form; the default start of 0 yields the
  // checksum PNG chunks carry.
  crc = ~crc;
  for (unsigned char byte : data)
    crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t adler32(const std::string& data) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

// Writes the length, the type, the data and a CRC taken over type plus data but not the length, as
// the PNG chunk layout requires; type must hold at least four characters.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  put32(out, crc32(typed));
}

// A zlib stream made of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& raw) {
  std::string out = "\x78\x01";
  size_t offset = 0;
  // A do-while, so that empty input still gets one final block of length 0. Stored blocks hold at
  // most 65535 bytes: 70000 bytes become a 65535-byte block whose first byte is 0, then a final
  // 4465-byte block whose first byte is 1.
  do {
    const size_t length = std::min<size_t>(65535, raw.size() - offset);
    const bool last = offset + length == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    // LEN is followed by its one's complement, both little-endian, unlike the big-endian fields
    // put32 writes.
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out.append(raw, offset, length);
    offset += length;
  } while (offset < raw.size());
  put32(out, adler32(raw));
  return out;
}

}  // namespace

// Sizes below 1 are raised to 1, so the buffer and the encoded rows are never empty.
PngImage::PngImage(int width, int height)
    : width_(std::max(1, width)),
      height_(std::max(1, height)),
      pixels_(static_cast<size_t>(width_) * height_ * 3, 0) {}

void PngImage::set_pixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Points outside the picture are ignored rather than written, which lets thumbnail draw without
  // clipping.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  auto* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

std::string PngImage::encode() const {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<std::uint32_t>(width_));
  put32(header, static_cast<std::uint32_t>(height_));
  header += "\x08\x02";  // 8 bits per channel, RGB
  header += std::string(3, '\0');
  chunk(out, "IHDR", header);
  std::string raw;
  raw.reserve(static_cast<size_t>(height_) * (width_ * 3 + 1));
  for (int y = 0; y < height_; ++y) {
    // Each scanline starts with its filter type byte, so raw ends up holding height * (3 * width +
    // 1) bytes.
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(&pixels_[static_cast<size_t>(y) * width_ * 3]),
               static_cast<size_t>(width_) * 3);
  }
  chunk(out, "IDAT", zlib_stored(raw));
  chunk(out, "IEND", "");
  return out;
}

PngImage PngImage::thumbnail(int width, int height, std::uint32_t seed) {
  PngImage image(width, height);
  // For seed 1 the base colour is 107, 91, 107. The shade added runs from 0 at the top-left to
  // just under 60 at the bottom-right, and each channel is capped at 255.
  const int r0 = 40 + seed * 67 % 120, g0 = 60 + seed * 31 % 120, b0 = 90 + seed * 17 % 140;
  for (int y = 0; y < image.height_; ++y) {
    for (int x = 0; x < image.width_; ++x) {
      const int shade = 60 * (x + y) / (image.width_ + image.height_);
      image.set_pixel(x, y, static_cast<std::uint8_t>(std::min(255, r0 + shade)),
                      static_cast<std::uint8_t>(std::min(255, g0 + shade)),
                      static_cast<std::uint8_t>(std::min(255, b0 + shade)));
    }
  }
  // The play triangle, pointing right.
  const int cx = image.width_ / 2, cy = image.height_ / 2, size = image.height_ / 4;
  for (int y = -size; y <= size; ++y) {
    // Rows get shorter away from the middle. For a 64 by 36 picture, size is 9: the middle row
    // covers x 28 to 41, and the rows 9 above and 9 below the middle are a single pixel at x 28.
    const int reach = (size - std::abs(y)) * 3 / 2;
    for (int x = 0; x <= reach; ++x)
      image.set_pixel(cx - size / 2 + x, cy + y, 245, 245, 245);
  }
  return image;
}

}  // namespace quorbly::devserver
