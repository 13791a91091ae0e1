/*
 * Draws one picture of eight coloured blocks, encodes it through MovieFileWriter's H.264 encoder
 * into a movie, then decodes it and checks that each block's colour is still near where it was
 * drawn. make_blocks paints the blocks into a frame of a packed RGB format, stretched to the
 * case's size. The test makes an encoder and a writer from the same options, writes that single
 * picture at time 0 and finishes the file. It then samples the decoded picture on an 8-pixel grid.
 * The cases cover the screen's own byte orders at the encoder's size, other byte orders, and a
 * picture twice as large that has to be scaled down.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

#include "platform/media/movie_file_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/media/recorded_media.h"

using namespace platform::media;
using namespace quorbly::test_support;

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 64;
constexpr int kBlock = 32;

// Blocks of 32x32 pixels, four to a row, as 0xRRGGBB.
constexpr std::array<std::uint32_t, 8> kColors{0xff0000, 0x00ff00, 0x0000ff, 0xffffff,
                                               0x000000, 0x808080, 0xffff00, 0x00ffff};

// Maps a pixel of a width x height picture back onto the 128x64 block grid. For example, x=200,
// y=70 in a 256x128 picture gives column 200*128/256/32 = 3 and row 70*64/128/32 = 1, so the index
// is 1*4+3 = 7, which is 0x00ffff.
std::uint32_t color_of_block_at(int x, int y, int width, int height) {
  const int column = x * kWidth / width / kBlock;
  const int row = y * kHeight / height / kBlock;
  return kColors[static_cast<size_t>(row * (kWidth / kBlock) + column)];
}

// The colour blocks, stretched over `width` x `height`, in a packed RGB format of 3 or 4 bytes.
FramePtr make_blocks(AVPixelFormat format, int width, int height) {
  FramePtr picture = make_frame();
  picture->format = format;
  picture->width = width;
  picture->height = height;
  // An alignment of 0 lets the library choose one. On failure the function returns nullptr, which
  // the test's ASSERT_TRUE(picture) catches.
  if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  // BGR0 and BGRA store blue in the first byte; the other formats store red there.
  const bool bgr = format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_BGRA;
  // RGB24 uses 3 bytes a pixel; every other case carries a fourth byte, which is set to 0xff
  // below.
  const int bytes = format == AV_PIX_FMT_RGB24 ? 3 : 4;
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by linesize rather than width*bytes, because the buffer may pad each row.
    std::uint8_t* row = picture->data[0] + y * picture->linesize[0];
    for (int x = 0; x < width; ++x) {
      const std::uint32_t color = color_of_block_at(x, y, width, height);
      const std::uint8_t r = color >> 16, g = (color >> 8) & 0xff, b = color & 0xff;
      std::uint8_t* pixel = row + x * bytes;
      pixel[0] = bgr ? b : r;
      pixel[1] = g;
      pixel[2] = bgr ? r : b;
      if (bytes == 4) pixel[3] = 0xff;
    }
  }
  return picture;
}

struct PictureCase {
  const char* name;
  AVPixelFormat format;
  int width, height;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.name;
}

class H264EncoderColorTest : public ::testing::TestWithParam<PictureCase> {};

}  // namespace

TEST_P(H264EncoderColorTest, PicturesKeepTheirColoursAndPlaces) {
  const PictureCase& c = GetParam();
  const auto file = make_temp_dir("h264-colors") / "1.mov";
  MovieFileOptions options;
  options.video = {"H264", kWidth, kHeight, kWidth * kHeight * 30 * 8, 2};
  auto encoder = MovieFileWriter::make_video_encoder(options);
  ASSERT_TRUE(encoder) << encoder.error;
  // The writer is opened with the encoder made from the same options, so its size matches what it
  // is given to encode.
  auto writer = MovieFileWriter::open(file, options, **encoder, 0);
  ASSERT_TRUE(writer) << writer.error;
  FramePtr picture = make_blocks(c.format, c.width, c.height);
  ASSERT_TRUE(picture);
  Status written = (*writer)->write_video(*picture, 0);
  ASSERT_TRUE(written) << written.error;
  Status finished = (*writer)->finish();
  ASSERT_TRUE(finished) << finished.error;

  auto decoded = RecordedMedia::picture(file, 0);
  ASSERT_TRUE(decoded) << decoded.error;
  ASSERT_EQ(decoded->width, kWidth);
  ASSERT_EQ(decoded->height, kHeight);
  // Every 8 pixels, 4 away from any block's edge, where colours of neighbouring blocks may blend.
  for (int y = 4; y < kHeight; y += 8) {
    for (int x = 4; x < kWidth; x += 8) {
      const std::uint32_t expected = color_of_block_at(x, y, kWidth, kHeight);
      // A tolerance of 12 allows for what encoding loses while still telling every pair of colours
      // in kColors apart.
      EXPECT_TRUE(colors_near(decoded->color_at(x, y), expected, 12))
          << x << "," << y << " " << std::hex << decoded->color_at(x, y) << " for " << expected;
    }
  }
}

// The screen's own format at the encoder's size, and what takes the general converter: other
// byte orders and sizes to scale.
INSTANTIATE_TEST_SUITE_P(
    Formats, H264EncoderColorTest,
    ::testing::Values(PictureCase{"screen_bgr0", AV_PIX_FMT_BGR0, kWidth, kHeight},
                      PictureCase{"screen_bgra", AV_PIX_FMT_BGRA, kWidth, kHeight},
                      PictureCase{"rgb0", AV_PIX_FMT_RGB0, kWidth, kHeight},
                      PictureCase{"rgb24", AV_PIX_FMT_RGB24, kWidth, kHeight},
                      PictureCase{"bgr0_to_scale", AV_PIX_FMT_BGR0, kWidth * 2, kHeight * 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
