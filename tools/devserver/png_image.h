#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorbly::devserver {

// An RGB picture written as a PNG file (uncompressed deflate blocks, so no library is needed).
class PngImage {
 public:
  PngImage(int width, int height);

  void set_pixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  // The PNG file's bytes.
  std::string encode() const;

  // A thumbnail drawn for a screencast: a gradient in colours taken from the seed, with a play
  // triangle in the middle.
  static PngImage thumbnail(int width, int height, std::uint32_t seed);

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;  // RGB rows
};

}  // namespace quorbly::devserver
