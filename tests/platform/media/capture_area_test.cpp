/*
 * Checks, through parameterised cases, that CaptureArea::clamp_to_screen either cuts an area given
 * in points from the screen's bottom-left corner down to the screen or refuses it. It also checks
 * that to_pixels then turns the result into an even-sized pixel rectangle counted from the top. A
 * second table checks MovieExporter::fitted_size against 1280x720 bounds.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "platform/media/capture_area.h"
#include "platform/media/movie_exporter.h"

using namespace platform::media;
using platform::core::Rect;

namespace {

// One pixel a point, so for this screen points and pixels differ only in where rows are counted
// from.
const Screen kScreen{":0", {0, 0, 1920, 1080}, 1.0};

struct AreaCase {
  const char* name;
  Rect area;
  Screen screen;
  std::optional<PixelRect> pixels;  // none: refused
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AreaCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureAreaTest : public ::testing::TestWithParam<AreaCase> {};

}  // namespace

TEST_P(CaptureAreaTest, PointsFromTheBottomLeftBecomeEvenPixelsOnTheScreen) {
  const AreaCase& c = GetParam();
  auto clamped = CaptureArea::clamp_to_screen(c.area, c.screen);
  // An assertion rather than an expectation, so that *c.pixels is read below only when the case
  // expects a result.
  ASSERT_EQ(clamped.has_value(), c.pixels.has_value()) << c.name;
  if (clamped) {
    EXPECT_EQ(CaptureArea::to_pixels(*clamped, c.screen), *c.pixels) << c.name;
  }
}

// Odd size, traced: 801x601 becomes 800x600, and the top row 1080 - 20 - 601 = 459 moves down to
// 460 because the row lost is the top one. At two pixels a point, y 100 and height 100 become 200
// each, so the top row is 1440 - 200 - 200 = 1040.
INSTANTIATE_TEST_SUITE_P(
    Areas, CaptureAreaTest,
    ::testing::Values(
        AreaCase{"whole screen", {0, 0, 1920, 1080}, kScreen, PixelRect{0, 0, 1920, 1080}},
        // 600 points up from the bottom edge and 300 high: rows 180 to 479 from the top.
        AreaCase{"inner area", {100, 600, 800, 300}, kScreen, PixelRect{100, 180, 800, 300}},
        AreaCase{"odd size loses a column and the top row",
                 {11, 20, 801, 601},
                 kScreen,
                 PixelRect{11, 460, 800, 600}},
        AreaCase{"past the right and top edges",
                 {1800, 1000, 400, 400},
                 kScreen,
                 PixelRect{1800, 0, 120, 80}},
        AreaCase{"past the left and bottom edges",
                 {-50, -40, 250, 140},
                 kScreen,
                 PixelRect{0, 980, 200, 100}},
        AreaCase{"entirely off the screen", {2000, 0, 300, 300}, kScreen, std::nullopt},
        AreaCase{"too thin once on the screen", {1910, 0, 300, 300}, kScreen, std::nullopt},
        AreaCase{"smaller than an encoder picture", {10, 10, 15, 200}, kScreen, std::nullopt},
        AreaCase{"empty", {10, 10, 0, 0}, kScreen, std::nullopt},
        AreaCase{"negative size", {500, 500, -200, -100}, kScreen, std::nullopt},
        AreaCase{"not a number", {std::nan(""), 0, 100, 100}, kScreen, std::nullopt},
        AreaCase{"primary monitor right of another",
                 {0, 0, 1280, 1024},
                 Screen{":0", {1920, 0, 1280, 1024}, 1.0},
                 PixelRect{1920, 0, 1280, 1024}},
        AreaCase{"two pixels a point",
                 {100, 100, 200, 100},
                 Screen{":0", {0, 0, 2560, 1440}, 2.0},
                 PixelRect{200, 1040, 400, 200}}),
    [](const auto& param_info) {
      std::string name = param_info.param.name;
      for (auto& ch : name) {
        // Test names may hold only letters, digits and underscores, so spaces become underscores;
        // the cast keeps isalnum defined for bytes above 127.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(CaptureAreaTest, ScreenFrameIsInPoints) {
  // The 2560x1440 pixels at two pixels a point span 1280x720 points.
  EXPECT_EQ((Screen{":0", {0, 0, 2560, 1440}, 2.0}.frame()), (Rect{0, 0, 1280, 720}));
}

struct FitCase {
  int width, height;
  FittedSize expected;
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height;
}

class FittedSizeTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedSizeTest, FitsWithinTheBoundsKeepingTheAspectRatioAndNeverEnlarges) {
  const FitCase& c = GetParam();
  EXPECT_EQ(MovieExporter::fitted_size(c.width, c.height, 1280, 720), c.expected)
      << c.width << "x" << c.height;
}

// For 1440x900 the height limits the scale to 720/900 = 0.8, giving 1152x720; 800x600 already fits
// and is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FittedSizeTest,
    ::testing::Values(FitCase{1920, 1080, {1280, 720}}, FitCase{1440, 900, {1152, 720}},
                      FitCase{1440, 1080, {960, 720}}, FitCase{2560, 1080, {1280, 540}},
                      FitCase{800, 600, {800, 600}}, FitCase{1280, 720, {1280, 720}},
                      FitCase{3840, 2160, {1280, 720}}, FitCase{1000, 3000, {240, 720}},
                      FitCase{1921, 1081, {1278, 720}}, FitCase{0, 100, {0, 0}}));
