// The X11 grab against real X servers (Xvfb, started by the test): what it reads, where, with and
// without the pointer, on servers with and without shared memory, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/sample_sink.h"
#include "platform/media/x11_screen_grabber.h"
#include "platform/media/x11_screen_image.h"
#include "tests/support/child_process.h"
#include "tests/support/media/x11_scene.h"
#include "tests/support/xvfb_server.h"

extern "C" {
#include <libavutil/time.h>
}

using namespace platform::media;
using namespace quorbly::test_support;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

constexpr unsigned long kBackground = 0x204060;
constexpr unsigned long kRed = 0xff0000;
constexpr unsigned long kGreen = 0x00ff00;
constexpr unsigned long kPointer = 0xffff00;

// Keeps what a grabber delivers, for the test's thread to wait on.
class PictureCollector final : public SampleSink {
 public:
  bool push_video(VideoFrame frame, bool) override {
    std::lock_guard lock(mutex_);
    pushed_at_.push_back(now());
    frames_.push_back(std::move(frame));
    changed_.notify_all();
    return true;
  }
  void push_audio(AudioBuffer) override {}
  void pictures_missed(int) override {}
  void source_failed(MediaType, const std::string& error) override {
    std::lock_guard lock(mutex_);
    failures_.push_back(error);
    changed_.notify_all();
  }

  // Waits for `count` pictures or a failure, for at most a generous while on a loaded machine.
  bool wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return frames_.size() >= count || !failures_.empty();
    }) && failures_.empty();
  }
  std::vector<VideoFrame> take() {
    std::lock_guard lock(mutex_);
    return std::move(frames_);
  }
  std::vector<std::int64_t> pushed_at() {
    std::lock_guard lock(mutex_);
    return pushed_at_;
  }
  std::vector<std::string> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  // The capture clock.
  static std::int64_t now() { return av_gettime_relative(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<VideoFrame> frames_;
  std::vector<std::int64_t> pushed_at_;
  std::vector<std::string> failures_;
};

struct Yuv {
  int y;
  int u;
  int v;
};

// The colour in limited-range BT.601, as the conversion for the encoder makes it.
Yuv yuv_of(unsigned long rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xff);
  const int g = static_cast<int>((rgb >> 8) & 0xff);
  const int b = static_cast<int>(rgb & 0xff);
  return {(66 * r + 129 * g + 25 * b + 0x1080) >> 8, (112 * b - 74 * g - 38 * r + 0x8080) >> 8,
          (112 * r - 94 * g - 18 * b + 0x8080) >> 8};
}

// The pixel at (x, y) of a grabbed BGRX picture, as 0xRRGGBB.
unsigned long rgb_at(const std::uint8_t* pixels, int stride, int x, int y) {
  const std::uint8_t* p = pixels + static_cast<long>(y) * stride + x * 4;
  return (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[0];
}

// The area as one grab reads it, band after band, in 32-bit BGRX rows of `stride` bytes.
struct WholeImage {
  std::vector<std::uint8_t> pixels;
  int stride = 0;
  int bands = 0;
};

WholeImage grab_whole(X11ScreenImage& image) {
  WholeImage whole;
  whole.stride = image.area().width * 4;
  whole.pixels.resize(static_cast<std::size_t>(whole.stride) * image.area().height);
  Status grabbed = image.grab([&whole](const X11ScreenImage::Band& band) {
    ++whole.bands;
    for (int row = 0; row < band.rows; ++row) {
      std::memcpy(
          whole.pixels.data() + static_cast<std::size_t>(band.first_row + row) * whole.stride,
          band.pixels + static_cast<std::size_t>(row) * band.stride, whole.stride);
    }
  });
  EXPECT_TRUE(grabbed) << grabbed.error;
  return whole;
}

// Each server starts once per test process, when a test first needs it.
class X11ScreenGrabTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    screen_.reset();
    without_shared_memory_.reset();
  }
  static XvfbServer& screen() {
    if (!screen_) screen_ = std::make_unique<XvfbServer>(640, 480);
    return *screen_;
  }
  static XvfbServer& screen_without_shared_memory() {
    if (!without_shared_memory_) {
      without_shared_memory_ = std::make_unique<XvfbServer>(
          640, 480, 24, std::vector<std::string>{"-extension", "MIT-SHM"});
    }
    return *without_shared_memory_;
  }
  static Screen screen_of(const XvfbServer& server) {
    return {server.display(), {0, 0, server.width(), server.height()}, 1.0};
  }
  void SetUp() override { ASSERT_TRUE(screen().is_ready()) << "Xvfb did not start"; }

  // Grabs `area` of the test's screen at 30 pictures a second until `sink` holds `count`; false
  // (and the test fails with the reason) if it could not.
  static bool grab(const PixelRect& area, bool captures_cursor, size_t count,
                   PictureCollector& sink) {
    auto grabber = X11ScreenGrabber::open(screen_of(screen()), area, {{}, captures_cursor, 30},
                                          PictureCollector::now);
    if (!grabber) {
      ADD_FAILURE() << grabber.error;
      return false;
    }
    (*grabber)->start(sink);
    const bool delivered = sink.wait_for(count);
    (*grabber)->stop();
    if (!delivered) ADD_FAILURE() << ::testing::PrintToString(sink.failures());
    return delivered;
  }

  // The background, a red patch and a green one, which the grabbed area below shows at known
  // places.
  static void paint(X11Scene& scene) {
    scene.fill({0, 0, 640, 480}, kBackground);
    scene.fill({100, 60, 40, 20}, kRed);
    scene.fill({300, 180, 40, 30}, kGreen);
  }

  static inline std::unique_ptr<XvfbServer> screen_;
  static inline std::unique_ptr<XvfbServer> without_shared_memory_;
};

}  // namespace

TEST_F(X11ScreenGrabTest, FindsThePaintedPatchesAtTheirPlacesInTheEncodersPicture) {
  X11Scene scene(screen().display());
  ASSERT_TRUE(scene.is_open());
  paint(scene);
  PictureCollector sink;
  ASSERT_TRUE(grab({80, 40, 320, 200}, false, 1, sink));

  const auto frames = sink.take();
  const AVFrame& picture = *frames.front().picture;
  ASSERT_EQ(picture.format, AV_PIX_FMT_YUV420P);
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 200);
  // The patches' edges land on the pixel: red from (20, 20) to (59, 39), green from (220, 140)
  // to (259, 169), in the area's own pixels.
  struct Point {
    int x;
    int y;
    unsigned long rgb;
  };
  for (const Point& p : {Point{19, 20, kBackground},
                         {20, 19, kBackground},
                         {20, 20, kRed},
                         {59, 39, kRed},
                         {60, 39, kBackground},
                         {59, 40, kBackground},
                         {219, 140, kBackground},
                         {220, 140, kGreen},
                         {259, 169, kGreen},
                         {260, 169, kBackground},
                         {0, 0, kBackground},
                         {319, 199, kBackground}}) {
    const Yuv expected = yuv_of(p.rgb);
    const int luma = picture.data[0][p.y * picture.linesize[0] + p.x];
    EXPECT_NEAR(luma, expected.y, 2) << p.x << "," << p.y;
  }
  // The colours, away from the edges (two pixels share their colour in each direction).
  for (const Point& p : {Point{40, 30, kRed}, {240, 154, kGreen}, {150, 100, kBackground}}) {
    const Yuv expected = yuv_of(p.rgb);
    const int u = picture.data[1][p.y / 2 * picture.linesize[1] + p.x / 2];
    const int v = picture.data[2][p.y / 2 * picture.linesize[2] + p.x / 2];
    EXPECT_NEAR(u, expected.u, 2) << p.x << "," << p.y;
    EXPECT_NEAR(v, expected.v, 2) << p.x << "," << p.y;
  }
}

TEST_F(X11ScreenGrabTest, AnAreaWithOddSidesIsHandedOnAsGrabbed) {
  X11Scene scene(screen().display());
  ASSERT_TRUE(scene.is_open());
  paint(scene);
  PictureCollector sink;
  ASSERT_TRUE(grab({81, 41, 101, 51}, false, 1, sink));

  const auto frames = sink.take();
  const AVFrame& picture = *frames.front().picture;
  ASSERT_EQ(picture.format, AV_PIX_FMT_BGR0);
  ASSERT_EQ(picture.width, 101);
  ASSERT_EQ(picture.height, 51);
  EXPECT_EQ(rgb_at(picture.data[0], picture.linesize[0], 18, 19), kBackground);
  EXPECT_EQ(rgb_at(picture.data[0], picture.linesize[0], 19, 19), kRed);
  EXPECT_EQ(rgb_at(picture.data[0], picture.linesize[0], 58, 38), kRed);
  EXPECT_EQ(rgb_at(picture.data[0], picture.linesize[0], 100, 50), kBackground);
}

// The pictures are grabbed one frame apart on the grid, each no earlier than its slot, and
// stamped when they were grabbed.
TEST_F(X11ScreenGrabTest, GrabsOnePictureForEachSlotOfTheGrid) {
  PictureCollector sink;
  ASSERT_TRUE(grab({0, 0, 64, 48}, true, 6, sink));

  const auto frames = sink.take();
  const auto pushed_at = sink.pushed_at();
  ASSERT_GE(frames.size(), 6u);
  for (size_t n = 0; n < frames.size(); ++n) {
    if (n > 0) {
      EXPECT_GT(frames[n].time_us, frames[n - 1].time_us) << n;
    }
    EXPECT_GE(pushed_at[n], frames[n].time_us) << n;
  }
  // A frame apart on average: a grab held up for a moment catches up with the grid.
  const auto span = static_cast<double>(frames.back().time_us - frames.front().time_us);
  EXPECT_NEAR(span / static_cast<double>(frames.size() - 1), 1000000.0 / 30, 1000000.0 / 30 / 4);
}

// A grab that comes late (the thread held up, a loaded machine) catches up in a burst, and each
// picture of it is stamped when it was grabbed, not at the slot it was due: what it shows sits
// with the sound of the instant it was read.
TEST_F(X11ScreenGrabTest, StampsALatePictureWhenItWasGrabbed) {
  PictureCollector sink;
  // The clock jumps 200 ms once the first picture is in: to the grab, the next ones are late.
  constexpr std::int64_t kJump = 200000;
  auto clock = [&sink] { return PictureCollector::now() + (sink.count() > 0 ? kJump : 0); };
  auto grabber =
      X11ScreenGrabber::open(screen_of(screen()), {0, 0, 64, 48}, {{}, false, 30}, clock);
  ASSERT_TRUE(grabber) << grabber.error;
  (*grabber)->start(sink);
  const bool delivered = sink.wait_for(8);
  (*grabber)->stop();
  ASSERT_TRUE(delivered) << ::testing::PrintToString(sink.failures());

  const auto frames = sink.take();
  const auto pushed_at = sink.pushed_at();
  for (size_t n = 1; n < frames.size(); ++n) {
    const std::int64_t pushed = pushed_at[n] + kJump;
    EXPECT_LE(frames[n].time_us, pushed) << n;
    EXPECT_GE(frames[n].time_us, pushed - 1000000 / 30) << n;
  }
}

namespace {

struct PointerCase {
  const char* name;
  bool captures_cursor;
};

void PrintTo(const PointerCase& c, std::ostream* os) {
  *os << c.name;
}

class X11PointerTest : public X11ScreenGrabTest,
                       public ::testing::WithParamInterface<PointerCase> {};

}  // namespace

// The pointer, a 16-pixel square with its hot spot 4 pixels in, sits at (296, 196): its top-left
// corner at (292, 192), cut off by the area's edge at 300.
TEST_P(X11PointerTest, IsDrawnAtItsHotSpotOnlyWhenAsked) {
  X11Scene scene(screen().display());
  ASSERT_TRUE(scene.is_open());
  scene.fill({0, 0, 640, 480}, kBackground);
  scene.show_pointer(296, 196, kPointer, 16, 4);
  auto image =
      X11ScreenImage::open(screen().display(), {200, 100, 100, 100}, GetParam().captures_cursor);
  ASSERT_TRUE(image) << image.error;
  const WholeImage whole = grab_whole(**image);

  const unsigned long drawn = GetParam().captures_cursor ? kPointer : kBackground;
  const std::uint8_t* pixels = whole.pixels.data();
  const int stride = whole.stride;
  EXPECT_EQ(rgb_at(pixels, stride, 92, 92), drawn);
  EXPECT_EQ(rgb_at(pixels, stride, 99, 99), drawn);
  EXPECT_EQ(rgb_at(pixels, stride, 91, 92), kBackground);
  EXPECT_EQ(rgb_at(pixels, stride, 92, 91), kBackground);
  EXPECT_EQ(rgb_at(pixels, stride, 50, 50), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Pointer, X11PointerTest,
                         ::testing::Values(PointerCase{"asked", true},
                                           PointerCase{"not_asked", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// An area taller than a band is read in bands (here 128, 128 and 44 rows): a patch and the
// pointer across the seam between two bands come out whole, with the shared memory and without.
TEST_F(X11ScreenGrabTest, ReadsATallAreaInBandsThatMeetWithoutASeam) {
  static_assert(X11ScreenImage::kBandRows == 128);
  for (XvfbServer* server : {&screen(), &screen_without_shared_memory()}) {
    SCOPED_TRACE(server == &screen() ? "shared memory" : "by the wire");
    ASSERT_TRUE(server->is_ready());
    X11Scene scene(server->display());
    ASSERT_TRUE(scene.is_open());
    scene.fill({0, 0, 640, 480}, kBackground);
    scene.fill({210, 120, 20, 20}, kRed);  // rows 120 to 139 of the area
    // Its top-left corner at (242, 126): rows 126 to 141.
    scene.show_pointer(246, 130, kPointer, 16, 4);
    auto image = X11ScreenImage::open(server->display(), {200, 0, 100, 300}, true);
    ASSERT_TRUE(image) << image.error;
    const WholeImage whole = grab_whole(**image);
    EXPECT_EQ(whole.bands, 3);
    const std::uint8_t* pixels = whole.pixels.data();
    for (int y : {119, 142, 299})
      EXPECT_EQ(rgb_at(pixels, whole.stride, 45, y), kBackground) << y;
    for (int y : {120, 127, 128, 139})
      EXPECT_EQ(rgb_at(pixels, whole.stride, 15, y), kRed) << y;
    for (int y : {126, 127, 128, 141})
      EXPECT_EQ(rgb_at(pixels, whole.stride, 45, y), kPointer) << y;
  }
}

// A server on another machine shares no memory: the pictures come by the wire, just the same.
TEST_F(X11ScreenGrabTest, ReadsTheSamePictureWithAndWithoutSharedMemory) {
  for (XvfbServer* server : {&screen(), &screen_without_shared_memory()}) {
    const bool shares = server == &screen();
    SCOPED_TRACE(shares ? "shared memory" : "by the wire");
    ASSERT_TRUE(server->is_ready());
    X11Scene scene(server->display());
    ASSERT_TRUE(scene.is_open());
    paint(scene);
    auto image = X11ScreenImage::open(server->display(), {80, 40, 320, 200}, false);
    ASSERT_TRUE(image) << image.error;
    EXPECT_EQ((*image)->uses_shared_memory(), shares);
    // Each grab reads the screen afresh: the red patch turns green for the second.
    for (unsigned long patch : {kRed, kGreen}) {
      scene.fill({100, 60, 40, 20}, patch);
      const WholeImage whole = grab_whole(**image);
      const std::uint8_t* pixels = whole.pixels.data();
      const int stride = whole.stride;
      EXPECT_EQ(rgb_at(pixels, stride, 19, 20), kBackground);
      EXPECT_EQ(rgb_at(pixels, stride, 20, 20), patch);
      EXPECT_EQ(rgb_at(pixels, stride, 59, 39), patch);
      EXPECT_EQ(rgb_at(pixels, stride, 259, 169), kGreen);
      EXPECT_EQ(rgb_at(pixels, stride, 319, 199), kBackground);
    }
  }
}

TEST_F(X11ScreenGrabTest, RefusesAreasOffTheScreenAndEmptyOnes) {
  const std::string cannot = "Cannot grab the screen " + screen().display() + ": ";
  struct Case {
    const char* name;
    PixelRect area;
    std::string error;
  };
  const Case cases[] = {
      {"left of the screen", {-1, 0, 100, 100}, cannot + "the area of 100x100 at -1,0 is outside"},
      {"above the screen", {0, -2, 100, 100}, cannot + "the area of 100x100 at 0,-2 is outside"},
      {"past the right edge", {600, 0, 42, 100}, cannot + "the area of 42x100 at 600,0 is outside"},
      {"past the bottom", {0, 400, 100, 82}, cannot + "the area of 100x82 at 0,400 is outside"},
      {"larger than the screen", {0, 0, 642, 482}, cannot + "the area of 642x482 at 0,0"},
      {"empty", {10, 10, 0, 0}, "The area to grab is empty"},
      {"one pixel high", {10, 10, 100, 1}, "The area to grab is empty"},
      {"no width", {10, 10, 0, 100}, "The area to grab is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto grabber =
        X11ScreenGrabber::open(screen_of(screen()), c.area, {{}, true, 30}, PictureCollector::now);
    ASSERT_FALSE(grabber);
    EXPECT_THAT(grabber.error, StartsWith(c.error));
  }
  auto inside = X11ScreenGrabber::open(screen_of(screen()), {600, 400, 40, 80}, {{}, true, 30},
                                       PictureCollector::now);
  EXPECT_TRUE(inside) << inside.error;
  EXPECT_THAT(X11ScreenGrabber::open({":4999", {0, 0, 640, 480}, 1.0}, {0, 0, 64, 48},
                                     {{}, true, 30}, PictureCollector::now)
                  .error,
              StartsWith("Cannot grab the screen :4999: the display cannot be opened"));
}

// Screens of 16-bit pixels are not recorded (every desktop today has 32-bit ones).
TEST_F(X11ScreenGrabTest, RefusesAScreenOf16BitPixels) {
  XvfbServer server(320, 240, 16);
  ASSERT_TRUE(server.is_ready());
  auto grabber = X11ScreenGrabber::open(screen_of(server), {0, 0, 64, 48}, {{}, true, 30},
                                        PictureCollector::now);
  ASSERT_FALSE(grabber);
  EXPECT_EQ(grabber.error, "Cannot grab the screen " + server.display() +
                               ": its pixels have 16 bits (depth 16); only screens of 32-bit "
                               "pixels can be recorded");
}

// Grabbing the screen needs none of FFmpeg's capture devices, whose library brings some seventy
// more. Checked in a process of its own (the threadsafe death-test style runs the test afresh),
// where no other test can have loaded it.
TEST_F(X11ScreenGrabTest, LeavesFfmpegsDeviceLibraryUnloaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PictureCollector sink;
        const bool grabbed = grab({0, 0, 64, 48}, true, 2, sink);
        const bool mapped = library_is_loaded("libavdevice");
        std::fprintf(stderr, "grabbed %d, libavdevice mapped %d\n", grabbed, mapped);
        std::exit(grabbed && !mapped ? 0 : 1);
      },
      testing::ExitedWithCode(0), "grabbed 1, libavdevice mapped 0");
}
