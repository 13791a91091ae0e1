#include "platform/media/picture_fitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace platform::media;

namespace {

// A picture of four bytes a pixel whose every pixel tells where it is: byte 0 = x, byte 1 = y,
// byte 2 = 200, byte 3 = 255 (x and y in tens, so that scaled copies keep their meaning).
struct TestPicture {
  int width;
  int height;
  std::vector<std::uint8_t> bytes;

  TestPicture(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(x / 10);
        p[1] = static_cast<std::uint8_t>(y / 10);
        p[2] = 200;
        p[3] = 255;
      }
    }
  }
  int stride() const { return width * 4; }
};

const std::uint8_t* pixel(const AVFrame& frame, int x, int y) {
  return frame.data[0] + y * frame.linesize[0] + x * 4;
}

}  // namespace

TEST(PictureFitterTest, AStreamOfTheScreensSizeIsCutToTheArea) {
  TestPicture screen(640, 360);
  PictureFitter fitter(640, 360, {320, 100, 200, 120});
  FramePtr out =
      fitter.fit(screen.bytes.data(), screen.stride(), 640, 360, PictureFitter::Layout::bgrx);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 200);
  EXPECT_EQ(out->height, 120);
  EXPECT_EQ(out->format, AV_PIX_FMT_BGR0);
  EXPECT_EQ(pixel(*out, 0, 0)[0], 32);
  EXPECT_EQ(pixel(*out, 0, 0)[1], 10);
  EXPECT_EQ(pixel(*out, 199, 119)[0], 51);
  EXPECT_EQ(pixel(*out, 199, 119)[1], 21);
}

TEST(PictureFitterTest, RedAndBlueChangePlacesForTheOtherLayout) {
  TestPicture screen(64, 36);
  PictureFitter fitter(64, 36, {0, 0, 64, 36});
  for (auto [width, height] : {std::pair{64, 36}, std::pair{128, 72}}) {
    TestPicture stream(width, height);
    FramePtr out = fitter.fit(stream.bytes.data(), stream.stride(), width, height,
                              PictureFitter::Layout::rgbx);
    ASSERT_TRUE(out) << width;
    EXPECT_EQ(pixel(*out, 30, 20)[0], 200) << width;  // what the stream had third comes first
  }
}

TEST(PictureFitterTest, ALargerStreamIsScaledDownIntoTheSameFrame) {
  // The monitor doubled its resolution while recording: the same part of the picture, at the
  // area's size.
  PictureFitter fitter(640, 360, {320, 100, 200, 120});
  TestPicture stream(1280, 720);
  FramePtr out =
      fitter.fit(stream.bytes.data(), stream.stride(), 1280, 720, PictureFitter::Layout::bgrx);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 200);
  EXPECT_EQ(out->height, 120);
  EXPECT_EQ(fitter.source_rect(1280, 720), (PixelRect{640, 200, 400, 240}));
  EXPECT_NEAR(pixel(*out, 100, 60)[0], (640 + 200) / 10, 1);
  EXPECT_NEAR(pixel(*out, 100, 60)[1], (200 + 120) / 10, 1);
}

TEST(PictureFitterTest, AStreamOfAnotherShapeIsFittedWithBlackBands) {
  // A 4:3 stream for a 16:9 screen fills the frame's height, centred, with black bands left and
  // right; a stream half as wide is shown at its own size between wider bands.
  struct Case {
    int width;
    int height;
    int band;      // width of each black band, in the frame's pixels
    int centre_x;  // what the frame's centre shows, in the stream's pixels
    int centre_y;
  } cases[] = {{640, 480, 80, 320, 240}, {320, 360, 160, 160, 180}};
  for (const Case& c : cases) {
    PictureFitter fitter(640, 360, {0, 0, 640, 360});
    // A picture of the screen's own size first: its memory comes back for the next one, whose
    // bands must not show what it held.
    TestPicture screen(640, 360);
    ASSERT_TRUE(
        fitter.fit(screen.bytes.data(), screen.stride(), 640, 360, PictureFitter::Layout::bgrx));
    TestPicture stream(c.width, c.height);
    EXPECT_EQ(fitter.source_rect(c.width, c.height), (PixelRect{0, 0, c.width, c.height}));
    FramePtr out = fitter.fit(stream.bytes.data(), stream.stride(), c.width, c.height,
                              PictureFitter::Layout::bgrx);
    ASSERT_TRUE(out) << c.width;
    EXPECT_EQ(out->width, 640);
    EXPECT_EQ(out->height, 360);
    for (int x : {0, c.band - 1, 639 - c.band + 1, 639}) {
      EXPECT_EQ(pixel(*out, x, 180)[2], 0) << c.width << " at " << x;
    }
    EXPECT_NEAR(pixel(*out, c.band + 2, 180)[2], 200, 8) << c.width;
    EXPECT_NEAR(pixel(*out, 320, 180)[0], c.centre_x / 10, 1) << c.width;
    EXPECT_NEAR(pixel(*out, 320, 180)[1], c.centre_y / 10, 1) << c.width;
  }
}

TEST(PictureFitterTest, NoPictureGivesNothing) {
  PictureFitter fitter(640, 360, {0, 0, 640, 360});
  EXPECT_FALSE(fitter.fit(nullptr, 0, 640, 360, PictureFitter::Layout::bgrx));
  std::vector<std::uint8_t> bytes(16);
  EXPECT_FALSE(fitter.fit(bytes.data(), 8, 0, 0, PictureFitter::Layout::bgrx));
}
