/*
 * Checks that EncodedImage::probe recognises small hand-built headers of five image formats,
 * reports the format name and the pixel size expected for each, and keeps the input bytes as
 * given. It also checks that probe refuses data that is empty, plain text, or not a complete image
 * header.
 */
#include "platform/net/encoded_image.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

// Builds a string of raw bytes from integers, so that header fields holding zeros or values above
// 127 can be written inline. Each value is narrowed to char.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out += static_cast<char>(v);
  return out;
}

TEST(EncodedImage, RecognisesFormatsAndSizes) {
  struct Case {
    const char* name;
    std::string data;
    std::string format;
    int width;
    int height;
  };
  std::string png = "\x89PNG\r\n\x1a\n" + bytes({0, 0, 0, 13}) + "IHDR" +
                    bytes({0, 0, 1, 64, 0, 0, 0, 180, 8, 2, 0, 0, 0});
  std::string jpeg = bytes(
      {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 90, 0, 160, 3, 1, 0x22, 0});
  std::string gif = "GIF89a" + bytes({10, 0, 20, 0, 0, 0, 0});
  std::string bmp = "BM" + std::string(16, '\0') + bytes({64, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF});
  std::string webp = "RIFF" + bytes({0, 0, 0, 0}) + "WEBPVP8X" + std::string(8, '\0') +
                     bytes({99, 0, 0, 49, 0, 0}) + std::string(4, '\0');
  const Case cases[] = {
      {"png", png, "png", 320, 180}, {"jpeg", jpeg, "jpeg", 160, 90}, {"gif", gif, "gif", 10, 20},
      {"bmp", bmp, "bmp", 64, 10},   {"webp", webp, "webp", 100, 50},
  };
  for (const auto& c : cases) {
    // ASSERT_TRUE ends the whole test on the first unrecognised case, so a missing result is never
    // dereferenced below.
    auto image = EncodedImage::probe(c.data);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->format, c.format);
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    // The result holds the whole input as its bytes, not only the part of the header that was
    // read.
    EXPECT_EQ(image->bytes, c.data);
  }
}

TEST(EncodedImage, RefusesWhatIsNoImage) {
  for (const std::string& data :
       {std::string(), std::string("<html></html>"), std::string("\x89PNG\r\n\x1a\n"),
        std::string("\xFF\xD8\xFF"), std::string("GIF89a"),
        "\x89PNG\r\n\x1a\n" + bytes({0, 0, 0, 13}) + "IHDR" + bytes({0, 0, 0, 0, 0, 0, 0, 5})}) {
    // Each input must give a result that tests false.
    EXPECT_FALSE(EncodedImage::probe(data));
  }
}

}  // namespace
}  // namespace platform::net
