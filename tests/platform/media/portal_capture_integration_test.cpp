// Capture of a Wayland desktop's screen through the real xdg-desktop-portal front-end on a
// private bus, with the tests' ScreenCast back-end sharing a moving picture with a frame counter
// through a real PipeWire daemon. XWayland's part (the main screen's size) is played by Xvfb.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/ffmpeg_capture_session.h"
#include "platform/media/media_probe.h"
#include "platform/media/portal_screen_cast.h"
#include "tests/platform/media/recording_delegate.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/media/portal_desktop.h"
#include "tests/support/media/recorded_media.h"

using namespace platform::media;
using namespace quorbly::test_support;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kWidth = PortalDesktop::kWidth;
constexpr int kHeight = PortalDesktop::kHeight;
constexpr int kCounterBits = 16;

// The frame number the back-end drew along the top of the screen: sixteen blocks as wide as a
// sixteenth of the screen, white for a one, the highest bit on the left. A picture that shows only
// the right part of the screen holds the last `blocks` of them. Nothing when a block is neither
// black nor white.
std::optional<int> counter_in(const RgbPicture& picture, int blocks = kCounterBits) {
  const int block_width = picture.width / blocks;
  int value = 0;
  for (int i = 0; i < blocks; ++i) {
    const std::uint32_t color = picture.color_at(i * block_width + block_width / 2, kHeight / 12);
    const int level = static_cast<int>((color >> 8) & 0xff);
    if (level > 60 && level < 196) return std::nullopt;
    value = value * 2 + (level >= 128 ? 1 : 0);
  }
  return value;
}

// The grey below the counter is never black.
bool shows_the_screen(const RgbPicture& picture) {
  const std::uint32_t color = picture.color_at(picture.width / 2, picture.height * 3 / 4);
  return ((color >> 8) & 0xff) >= 48;
}

// The restore token as the application's settings keep it.
struct TokenStore {
  std::mutex mutex;
  std::string token;
  std::string get() {
    std::lock_guard lock(mutex);
    return token;
  }
  void set(const std::string& value) {
    std::lock_guard lock(mutex);
    token = value;
  }
};

class PortalCaptureTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { PortalDesktop::stop(); }
  static XvfbServer& xvfb() { return PortalDesktop::xvfb(); }
  static ScreenCastPortal& portal() { return PortalDesktop::portal(); }

  void SetUp() override {
    ASSERT_TRUE(xvfb().is_ready()) << "Xvfb did not start";
    ASSERT_TRUE(portal().ok()) << portal().error();
    portal().set_script("answer=grant\n");
    portal().clear_log();
  }

  std::shared_ptr<FfmpegCaptureBackend> backend_on(const std::string& bus_address) {
    PortalScreenSource::Options options;
    options.restore_token = [this] { return tokens.get(); };
    options.keep_restore_token = [this](const std::string& token) { tokens.set(token); };
    return PortalDesktop::backend(bus_address, options);
  }

  // A session of the whole screen (or `area`, in points from the bottom-left corner) writing
  // files of `rotate_after` seconds, prepared: the portal's answer.
  Status prepare(CaptureSession& session, std::shared_ptr<RecordingDelegate> delegate,
                 platform::core::Rect area = {0, 0, kWidth, kHeight}) {
    EXPECT_TRUE(session.add_screen_input({area, true, 30}));
    const int width = static_cast<int>(area.width);
    const int height = static_cast<int>(area.height);
    EXPECT_TRUE(session.add_movie_file_output(
        delegate, {"H264", width, height, static_cast<long long>(width) * height * 11, 2}));
    std::optional<Status> answer;
    session.prepare_inputs([&](Status status) { answer = status; });
    EXPECT_TRUE(loop.run_until([&] { return answer.has_value(); }, std::chrono::seconds(30)))
        << portal().peer_logs();
    return answer.value_or(Status::failure("no answer"));
  }

  // A session of the whole screen as the back-end's `script` has it share, prepared and granted,
  // writing to a new folder called after `name`.
  struct Granted {
    std::shared_ptr<FfmpegCaptureBackend> backend;
    std::unique_ptr<CaptureSession> session;
    std::shared_ptr<RecordingDelegate> delegate;
  };
  Granted granted(const std::string& script, const std::string& name) {
    portal().set_script(script);
    Granted granted{backend_on(portal().bus_address()), nullptr, nullptr};
    granted.session = granted.backend->make_session();
    granted.delegate = std::make_shared<RecordingDelegate>(make_temp_dir(name), 0);
    Status prepared = prepare(*granted.session, granted.delegate);
    EXPECT_TRUE(prepared) << prepared.error << portal().peer_logs();
    return granted;
  }

  // Records until the current file holds `seconds` (real time passes), then stops.
  void record(CaptureSession& session, RecordingDelegate& delegate, double seconds) {
    session.start_running();
    session.start_recording(delegate.file(1));
    ASSERT_TRUE(wait_until([&] { return session.recorded_duration().seconds >= seconds; }))
        << portal().peer_logs();
    session.stop_recording();
    ASSERT_TRUE(wait_until([&] { return delegate.finished >= 1; }));
    session.stop_running();
  }

  platform::core::TestEventLoop loop;
  TokenStore tokens;
};

// Pictures in memory, and in linear DMA-BUFs from a producer that offers nothing else.
TEST_F(PortalCaptureTest, AGrantedCastRecordsTheSourcesPictures) {
  for (const char* script : {"answer=grant\n", "answer=grant\ndma_buf=1\n"}) {
    SCOPED_TRACE(script);
    portal().set_script(script);
    portal().clear_log();
    auto backend = backend_on(portal().bus_address());
    auto session = backend->make_session();
    auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-granted"), 0);
    Status prepared = prepare(*session, delegate);
    ASSERT_TRUE(prepared) << prepared.error << portal().peer_logs();
    record(*session, *delegate, 1.5);

    EXPECT_THAT(delegate->events(), ::testing::ElementsAre("started 1.mov", "finished 1.mov"));
    auto info = MediaProbe::probe(delegate->file(1));
    ASSERT_TRUE(info && info->video) << info.error;
    EXPECT_EQ(info->video->width, kWidth);
    EXPECT_EQ(info->video->height, kHeight);
    auto first = RecordedMedia::picture(delegate->file(1), 0);
    auto last = RecordedMedia::picture(delegate->file(1), -1);
    ASSERT_TRUE(first && last);
    EXPECT_TRUE(shows_the_screen(*first));
    EXPECT_TRUE(shows_the_screen(*last));
    const auto first_count = counter_in(*first);
    const auto last_count = counter_in(*last);
    ASSERT_TRUE(first_count && last_count);
    // The source moved on while it was recorded: about as many pictures as the time took.
    EXPECT_GT(*last_count, *first_count + 20);
    EXPECT_THAT(portal().log(), HasSubstr("streaming"));
  }
}

// A compositor sends pictures at its own pace, two of them sometimes within one frame of the
// recording: each still gets a frame of its own.
TEST_F(PortalCaptureTest, PicturesThatComeCloseTogetherAreAllKept) {
  Granted cast = granted("answer=grant\nbursts=1\n", "portal-bursts");
  ASSERT_FALSE(HasFailure());
  record(*cast.session, *cast.delegate, 2.0);

  auto pictures = RecordedMedia::pictures(cast.delegate->file(1));
  ASSERT_TRUE(pictures) << pictures.error;
  std::vector<int> counts;
  for (const RgbPicture& picture : *pictures) {
    const auto count = counter_in(picture);
    ASSERT_TRUE(count);
    if (counts.empty() || *count != counts.back()) counts.push_back(*count);
  }
  // Twenty pictures a second came; those missing between the first and the last recorded.
  ASSERT_GE(counts.size(), 30u);
  int missing = 0;
  for (size_t i = 1; i < counts.size(); ++i) {
    EXPECT_GT(counts[i], counts[i - 1]);
    missing += counts[i] - counts[i - 1] - 1;
  }
  // A loaded machine may hold up the recording now and then.
  EXPECT_LE(missing, 2) << ::testing::PrintToString(counts);
}

TEST_F(PortalCaptureTest, AStillScreenFillsEveryFrameOfTheGrid) {
  Granted cast = granted("answer=grant\nstill=1\n", "portal-still");
  ASSERT_FALSE(HasFailure());
  auto& session = cast.session;
  auto& delegate = cast.delegate;
  record(*session, *delegate, 3.0);

  auto packets = MediaProbe::packets(delegate->file(1));
  ASSERT_TRUE(packets);
  const auto pictures = std::count_if(packets->begin(), packets->end(),
                                      [](auto& p) { return p.type == MediaType::video; });
  auto info = MediaProbe::probe(delegate->file(1));
  ASSERT_TRUE(info);
  // One picture per frame of the recorded time, although the screen sent only its first.
  EXPECT_NEAR(static_cast<double>(pictures), info->duration * 30, 1.5);
  auto* capture = dynamic_cast<FfmpegCaptureSession*>(session.get());
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->statistics().frames_dropped, 0);
  // The same picture throughout, repeated.
  auto first = RecordedMedia::picture(delegate->file(1), 0);
  auto last = RecordedMedia::picture(delegate->file(1), -1);
  ASSERT_TRUE(first && last);
  EXPECT_TRUE(shows_the_screen(*last));
  ASSERT_TRUE(counter_in(*last));
  EXPECT_EQ(counter_in(*first), counter_in(*last));
}

TEST_F(PortalCaptureTest, ASizeChangeKeepsTheFilesSizeAndThePicture) {
  portal().set_script("answer=grant\nresize_after_ms=500\n");
  auto backend = backend_on(portal().bus_address());
  auto session = backend->make_session();
  auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-resize"), 0);
  Status prepared = prepare(*session, delegate);
  ASSERT_TRUE(prepared) << prepared.error;
  record(*session, *delegate, 2.0);

  EXPECT_THAT(portal().log(), HasSubstr("resized"));
  auto info = MediaProbe::probe(delegate->file(1));
  ASSERT_TRUE(info && info->video);
  EXPECT_EQ(info->video->width, kWidth);
  EXPECT_EQ(info->video->height, kHeight);
  // The doubled picture is fitted into the same frame: its counter reads as before, and moves on.
  auto last = RecordedMedia::picture(delegate->file(1), -1);
  ASSERT_TRUE(last);
  EXPECT_TRUE(shows_the_screen(*last));
  const auto count = counter_in(*last);
  ASSERT_TRUE(count);
  EXPECT_GT(*count, 30);
}

TEST_F(PortalCaptureTest, TheAreaIsCutFromTheMonitorsStream) {
  // The upper right quarter (points grow upwards from the bottom): the counter's eight low bits
  // along its top, the moving grey below.
  auto backend = backend_on(portal().bus_address());
  auto session = backend->make_session();
  auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-area"), 0);
  Status prepared = prepare(*session, delegate, {kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2});
  ASSERT_TRUE(prepared) << prepared.error;
  record(*session, *delegate, 1.0);

  auto info = MediaProbe::probe(delegate->file(1));
  ASSERT_TRUE(info && info->video);
  EXPECT_EQ(info->video->width, kWidth / 2);
  EXPECT_EQ(info->video->height, kHeight / 2);
  auto first = RecordedMedia::picture(delegate->file(1), 0);
  auto last = RecordedMedia::picture(delegate->file(1), -1);
  ASSERT_TRUE(first && last);
  const auto first_bits = counter_in(*first, kCounterBits / 2);
  const auto last_bits = counter_in(*last, kCounterBits / 2);
  ASSERT_TRUE(first_bits && last_bits);
  EXPECT_NE(*first_bits, *last_bits);
  EXPECT_TRUE(shows_the_screen(*last));
}

TEST_F(PortalCaptureTest, TheRestoreTokenSparesTheDialogUntilThePortalRefusesIt) {
  auto backend = backend_on(portal().bus_address());
  {
    auto session = backend->make_session();
    auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-token-1"), 0);
    Status prepared = prepare(*session, delegate);
    ASSERT_TRUE(prepared) << prepared.error;
  }
  EXPECT_THAT(portal().log(), HasSubstr("dialog"));
  const std::string first_token = tokens.get();
  ASSERT_FALSE(first_token.empty());

  portal().clear_log();
  {
    auto session = backend->make_session();
    auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-token-2"), 0);
    Status prepared = prepare(*session, delegate);
    ASSERT_TRUE(prepared) << prepared.error;
  }
  EXPECT_THAT(portal().log(), HasSubstr("restored"));
  EXPECT_THAT(portal().log(), Not(HasSubstr("dialog")));
  // A new token after every cast, kept for the next one.
  EXPECT_FALSE(tokens.get().empty());

  portal().clear_log();
  portal().set_script("answer=grant\nrestore=refuse\n");
  {
    auto session = backend->make_session();
    auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-token-3"), 0);
    Status prepared = prepare(*session, delegate);
    ASSERT_TRUE(prepared) << prepared.error;
  }
  EXPECT_THAT(portal().log(), HasSubstr("dialog"));
  EXPECT_FALSE(tokens.get().empty());
}

// A cancelled dialog, a node the portal's remote does not show, or pictures that cannot be read
// fail the start at once with what went wrong, and nothing is recorded.
TEST_F(PortalCaptureTest, AStartThatFailsSaysWhyAndRecordsNothing) {
  struct Case {
    std::string script;
    std::string error;
  } cases[] = {
      {"answer=cancel\n", PortalScreenCast::kRefused},
      {"answer=grant\nmissing_node=1\n", "The screen's PipeWire node is not there."},
      {"answer=grant\nunreadable_after_ms=0\n",
       "The screen's pictures cannot be read (a buffer smaller than its picture)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    tokens.set("");
    portal().clear_log();
    portal().set_script(c.script);
    auto backend = backend_on(portal().bus_address());
    auto session = backend->make_session();
    auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-failed"), 0);
    Status prepared = prepare(*session, delegate);
    EXPECT_FALSE(prepared);
    EXPECT_EQ(prepared.error, c.error);
    EXPECT_THAT(portal().log(), HasSubstr("dialog"));
    EXPECT_TRUE(delegate->events().empty());
  }
}

TEST_F(PortalCaptureTest, WithoutAPortalTheFailureSaysSo) {
  ScreenCastPortal bare(kWidth, kHeight, false);
  ASSERT_TRUE(bare.ok()) << bare.error();
  auto backend = backend_on(bare.bus_address());
  auto session = backend->make_session();
  auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-missing"), 0);
  Status prepared = prepare(*session, delegate);
  EXPECT_FALSE(prepared);
  EXPECT_EQ(prepared.error, PortalScreenCast::kNoPortal);
}

// A stream that ends, or whose pictures stop being readable for a second, ends the file with
// what happened.
TEST_F(PortalCaptureTest, AStreamThatEndsEndsTheFileWithAnError) {
  struct Case {
    std::string script;
    std::string error;
    std::string logged;
  } cases[] = {
      {"answer=grant\nend_after_ms=1000\n", "The desktop stopped sharing the screen", "ended"},
      {"answer=grant\nunreadable_after_ms=1000\n",
       "The screen's pictures cannot be read (a buffer smaller than its picture)", "streaming"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    portal().set_script(c.script);
    portal().clear_log();
    auto backend = backend_on(portal().bus_address());
    auto session = backend->make_session();
    auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("portal-end"), 0);
    Status prepared = prepare(*session, delegate);
    ASSERT_TRUE(prepared) << prepared.error;
    session->start_running();
    session->start_recording(delegate->file(1));
    ASSERT_TRUE(wait_until([&] { return delegate->finished >= 1; })) << portal().peer_logs();
    session->stop_running();
    EXPECT_THAT(delegate->events(),
                ::testing::ElementsAre("started 1.mov", "will finish 1.mov because " + c.error,
                                       "finished 1.mov with " + c.error));
    EXPECT_THAT(portal().log(), HasSubstr(c.logged));
    // What came before the fault is kept.
    auto last = RecordedMedia::picture(delegate->file(1), -1);
    ASSERT_TRUE(last);
    EXPECT_TRUE(shows_the_screen(*last));
  }
}

}  // namespace
