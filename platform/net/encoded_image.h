#pragma once

#include <optional>
#include <string>

namespace platform::net {

// An image as loaded from the network: its encoded bytes, recognised by their signature (PNG,
// JPEG, GIF, WebP or BMP) with the picture's size read from the header. Views decode it.
struct EncodedImage {
  std::string bytes;
  std::string format;  // "png", "jpeg", "gif", "webp" or "bmp"
  int width = 0;
  int height = 0;

  // None when the bytes are no image of a known format or give no sensible size.
  static std::optional<EncodedImage> probe(std::string bytes);
};

}  // namespace platform::net
