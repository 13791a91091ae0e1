// The screen recorder on a Wayland desktop: the real xdg-desktop-portal front-end on a private
// bus with the tests' ScreenCast back-end and a real PipeWire daemon (XWayland's part, the main
// screen's size, is played by Xvfb). What the user hears when the portal says no, and what
// reaches the chunk handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/lib/screen_cast_permission.h"
#include "platform/core/user_defaults.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/media_probe.h"
#include "tests/app/lib/recorder_fixture.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/media/portal_desktop.h"

using namespace quorbly;
using namespace quorbly::test_support;
using platform::media::MediaProbe;
using platform::media::MediaType;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kWidth = PortalDesktop::kWidth;
constexpr int kHeight = PortalDesktop::kHeight;

class ScreenRecorderPortalTest : public ::testing::Test, protected RecorderTestBase {
 protected:
  static void TearDownTestSuite() { PortalDesktop::stop(); }
  static XvfbServer& xvfb() { return PortalDesktop::xvfb(); }
  static ScreenCastPortal& portal() { return PortalDesktop::portal(); }

  void SetUp() override {
    ASSERT_TRUE(xvfb().is_ready()) << "Xvfb did not start";
    ASSERT_TRUE(portal().ok()) << portal().error();
    portal().clear_log();
  }

  // The backend the application installs on a Wayland session, on the test's bus.
  std::shared_ptr<platform::media::CaptureBackend> backend_on(const std::string& bus_address) {
    platform::media::PortalScreenSource::Options options;
    options.restore_token = [this] { return permission.restore_token(); };
    options.keep_restore_token = [this](const std::string& token) {
      permission.keep_restore_token(token);
    };
    return PortalDesktop::backend(bus_address, options);
  }

  // Starts a recording without sound; the portal's answer arrives on the main loop.
  std::optional<std::string> start(std::shared_ptr<platform::media::CaptureBackend> backend) {
    RecordingInputs inputs;
    inputs.uses_audio = false;
    recorder = ScreenRecorder::create(screencast, events, *events, inputs, std::move(backend));
    std::optional<std::pair<bool, std::optional<std::string>>> answer;
    recorder->start_recording(
        [&](bool ok, std::optional<std::string> error) { answer.emplace(ok, std::move(error)); });
    // The desktop asks the user: never answered before the start returns.
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(loop.run_until([&] { return answer.has_value(); }, std::chrono::seconds(30)))
        << portal().peer_logs();
    if (!answer || answer->first) return std::nullopt;
    return answer->second.value_or("");
  }

  bool wait_for(const std::string& event) {
    return loop.run_until([&] { return events->saw(event); }, std::chrono::seconds(60));
  }
  // The cancel's notice comes before the session has stopped on the capture thread: what the
  // test ends next (the recorder, the backend) waits until it has.
  bool wait_for_the_end() {
    return wait_for("ReturnToIdleView") &&
           loop.run_until([&] { return !recorder->is_recording(); }, std::chrono::seconds(10));
  }

  ScopedService<platform::core::UserDefaults> defaults{
      &platform::core::UserDefaults::set_standard,
      std::make_shared<platform::core::UserDefaults>(home_ / "defaults.json", "com.example.Test")};
  ScreenCastPermission permission{platform::core::UserDefaults::standard()};
  std::shared_ptr<ScreenRecorder> recorder;
};

TEST_F(ScreenRecorderPortalTest, AStillScreenFillsItsTwentySecondChunkAndTheGrantIsKept) {
  portal().set_script("answer=grant\nstill=1\n");
  ASSERT_EQ(start(backend_on(portal().bus_address())), std::nullopt);
  ASSERT_TRUE(wait_for("started"));
  // Chunk 1 is handed over when chunk 2 begins.
  ASSERT_TRUE(loop.run_until([&] { return !events->chunks().empty(); }, std::chrono::seconds(60)));
  recorder->stop_recording();
  ASSERT_TRUE(wait_for("completed 42"));

  auto packets = MediaProbe::packets(recorder->file_for_chunk(1));
  ASSERT_TRUE(packets);
  EXPECT_EQ(std::count_if(packets->begin(), packets->end(),
                          [](auto& p) { return p.type == MediaType::video; }),
            600);
  auto info = MediaProbe::probe(recorder->file_for_chunk(1));
  ASSERT_TRUE(info && info->video);
  EXPECT_EQ(info->video->width, kWidth);
  EXPECT_EQ(info->video->height, kHeight);
  // Asked once; the next recording is let through without asking.
  EXPECT_THAT(portal().log(), HasSubstr("dialog"));
  EXPECT_FALSE(permission.restore_token().empty());
}

TEST_F(ScreenRecorderPortalTest, TheSecondRecordingIsNotAskedAgain) {
  portal().set_script("answer=grant\n");
  auto backend = backend_on(portal().bus_address());
  ASSERT_EQ(start(backend), std::nullopt);
  ASSERT_TRUE(wait_for("started"));
  recorder->cancel_recording();
  ASSERT_TRUE(wait_for_the_end());
  EXPECT_THAT(portal().log(), HasSubstr("dialog"));

  portal().clear_log();
  events = std::make_shared<RecorderEvents>();
  ASSERT_EQ(start(backend), std::nullopt);
  ASSERT_TRUE(wait_for("started"));
  recorder->cancel_recording();
  ASSERT_TRUE(wait_for_the_end());
  EXPECT_THAT(portal().log(), HasSubstr("restored"));
  EXPECT_THAT(portal().log(), Not(HasSubstr("dialog")));
}

TEST_F(ScreenRecorderPortalTest, ARefusalOrAMissingPortalFailsTheStartWithItsReason) {
  ScreenCastPortal bare(kWidth, kHeight, false);
  ASSERT_TRUE(bare.ok()) << bare.error();
  struct Case {
    std::string script;
    std::string bus;
    std::string message;
  } cases[] = {
      {"answer=cancel\n", portal().bus_address(),
       "The screen recording failed to start. Sharing the screen was not allowed."},
      {"", bare.bus_address(),
       "The screen recording failed to start. The desktop offers no screen sharing (its "
       "xdg-desktop-portal ScreenCast service does not answer)."},
  };
  for (const Case& c : cases) {
    portal().set_script(c.script);
    events = std::make_shared<RecorderEvents>();
    EXPECT_EQ(start(backend_on(c.bus)), c.message);
    // Nothing started, nothing handed over for upload.
    EXPECT_THAT(events->events(), Not(Contains("started")));
    EXPECT_TRUE(events->chunks().empty());
    EXPECT_FALSE(recorder->is_recording());
  }
}

TEST_F(ScreenRecorderPortalTest, AStreamThatEndsCrashesTheRecordingAndHandsNothingOver) {
  portal().set_script("answer=grant\nend_after_ms=1500\n");
  events->on_crash = [&] { recorder->cancel_recording(); };
  ASSERT_EQ(start(backend_on(portal().bus_address())), std::nullopt);
  ASSERT_TRUE(wait_for("started"));
  ASSERT_TRUE(wait_for_the_end());
  const auto all = events->events();
  EXPECT_EQ(std::count(all.begin(), all.end(), "crashed 42"), 1);
  EXPECT_THAT(all, Contains(HasSubstr("The desktop stopped sharing the screen")));
  EXPECT_THAT(events->crash_messages(),
              ElementsAre("Your recording stopped because the desktop stopped sharing the screen. "
                          "Try recording a new one."));
  EXPECT_TRUE(events->chunks().empty());
  EXPECT_THAT(all, Not(Contains("completed 42")));
}

}  // namespace
