/*
 * Recognises an image by its leading bytes and reads its width and height from the format's header
 * without decoding any pixels. The small readers assemble big- or little-endian integers from
 * single bytes, each cast to unsigned first so high bytes do not sign-extend. probe tries the
 * formats in a fixed order, checks each one's minimum length before reading, and rejects any
 * result whose width or height is not positive.
 */
#include "platform/net/encoded_image.h"

#include <cstdint>
#include <string_view>

namespace platform::net {

namespace {

std::uint32_t be16(std::string_view b, size_t at) {
  return (static_cast<std::uint8_t>(b[at]) << 8) | static_cast<std::uint8_t>(b[at + 1]);
}
std::uint32_t be32(std::string_view b, size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}
std::uint32_t le16(std::string_view b, size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t le24(std::string_view b, size_t at) {
  return le16(b, at) | (static_cast<std::uint8_t>(b[at + 2]) << 16);
}
// Signed, for the BMP height field, which may be negative; widened to 64 bits so probe can negate
// it.
std::int64_t le32s(std::string_view b, size_t at) {
  return static_cast<std::int32_t>(le16(b, at) | (le16(b, at + 2) << 16));
}

bool starts_with(std::string_view b, std::string_view prefix) {
  return b.size() >= prefix.size() && b.substr(0, prefix.size()) == prefix;
}

// The size from the first start-of-frame marker of a JPEG stream.
bool jpeg_size(std::string_view b, int& width, int& height) {
  // Scanning starts past the first two bytes, already matched by probe; the loop wants ten bytes
  // from each marker so the frame fields read at offsets 5 to 8 stay in range.
  size_t at = 2;
  while (at + 9 < b.size()) {
    if (static_cast<std::uint8_t>(b[at]) != 0xFF) return false;
    const std::uint8_t marker = static_cast<std::uint8_t>(b[at + 1]);
    // A run of 0xFF bytes is padding: step one byte and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // These markers carry no length field, so only their own two bytes are skipped.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::uint32_t length = be16(b, at + 2);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      height = static_cast<int>(be16(b, at + 5));
      width = static_cast<int>(be16(b, at + 7));
      return true;
    }
    // A length shorter than its own two bytes is malformed, so the stream is rejected.
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

}  // namespace

// Takes the bytes by value so an accepted image keeps them by move; on any rejection they are
// dropped.
std::optional<EncodedImage> EncodedImage::probe(std::string bytes) {
  const std::string_view b(bytes);
  EncodedImage image;
  if (starts_with(b, "\x89PNG\r\n\x1a\n") && b.size() >= 24 && b.substr(12, 4) == "IHDR") {
    image.format = "png";
    image.width = static_cast<int>(be32(b, 16));
    image.height = static_cast<int>(be32(b, 20));
  } else if (starts_with(b, "\xFF\xD8\xFF")) {
    image.format = "jpeg";
    if (!jpeg_size(b, image.width, image.height)) return std::nullopt;
  } else if ((starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) && b.size() >= 10) {
    image.format = "gif";
    image.width = static_cast<int>(le16(b, 6));
    image.height = static_cast<int>(le16(b, 8));
  } else if (starts_with(b, "RIFF") && b.size() >= 30 && b.substr(8, 4) == "WEBP") {
    image.format = "webp";
    const std::string_view kind = b.substr(12, 4);
    if (kind == "VP8X") {
      // Each dimension is stored minus one in 24 bits, hence the +1: a stored 799 gives 800.
      image.width = static_cast<int>(le24(b, 24) + 1);
      image.height = static_cast<int>(le24(b, 27) + 1);
    } else if (kind == "VP8 ") {
      // Only the low 14 bits of each field are the size; the top two bits are masked off.
      image.width = static_cast<int>(le16(b, 26) & 0x3FFF);
      image.height = static_cast<int>(le16(b, 28) & 0x3FFF);
    } else if (kind == "VP8L" && b.size() >= 25) {
      // Width and height are packed as two 14-bit fields, each stored minus one, in the 32 bits
      // starting at offset 21.
      const std::uint32_t bits = le16(b, 21) | (le16(b, 23) << 16);
      image.width = static_cast<int>((bits & 0x3FFF) + 1);
      image.height = static_cast<int>(((bits >> 14) & 0x3FFF) + 1);
    } else {
      return std::nullopt;
    }
  } else if (starts_with(b, "BM") && b.size() >= 26) {
    image.format = "bmp";
    image.width = static_cast<int>(le32s(b, 18));
    const std::int64_t h = le32s(b, 22);
    // The sign is dropped; only the magnitude counts as the height.
    image.height = static_cast<int>(h < 0 ? -h : h);
  } else {
    return std::nullopt;
  }
  // Catches zero sizes and header values that turned negative when cast to int.
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  image.bytes = std::move(bytes);
  return image;
}

}  // namespace platform::net
