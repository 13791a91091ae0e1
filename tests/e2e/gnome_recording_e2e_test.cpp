// Recordings on GNOME's own compositor as Debian runs it: mutter headless with a virtual monitor,
// its portal (xdg-desktop-portal-gnome) and PipeWire with WirePlumber. The share dialog is
// answered as a person would, with keys and the pointer sent through mutter's remote-desktop
// interface; what the chunks show is read back from the files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/lib/screen_cast_permission.h"
#include "app/lib/screen_recorder.h"
#include "platform/core/user_defaults.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/portal_pulse_source_factory.h"
#include "tests/app/lib/recorder_fixture.h"
#include "tests/support/core/scoped_environment.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/gnome/gnome_desktop.h"
#include "tests/support/gnome/mutter_remote_desktop.h"
#include "tests/support/gnome/screen_share_dialog.h"
#include "tests/support/gnome/unprivileged_user.h"
#include "tests/support/media/recorded_media.h"

using namespace quorbly;
using namespace quorbly::test_support;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::uint32_t kWaylandColour = 0xd02828;
constexpr std::uint32_t kX11Colour = 0x2848d0;

struct Point {
  int x;
  int y;
};
constexpr Point kPointer{1500, 800};

int pixels_near(const RgbPicture& picture, std::uint32_t rgb) {
  int count = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x)
      count += colors_near(picture.color_at(x, y), rgb, 40);
  }
  return count;
}

bool white_below_right_of(const RgbPicture& picture, Point tip) {
  for (int y = tip.y + 2; y < tip.y + 16; ++y) {
    for (int x = tip.x + 1; x < tip.x + 8; ++x) {
      if (colors_near(picture.color_at(x, y), 0xffffff, 40)) return true;
    }
  }
  return false;
}

std::unique_ptr<GnomeDesktop> desktop;
std::string setup_error;

class GnomeRecordingTest : public ::testing::Test, protected RecorderTestBase {
 protected:
  static void SetUpTestSuite() {
    setup_error = UnprivilegedUser::become("quorbly-desktop-test");
    if (setup_error.empty()) desktop = std::make_unique<GnomeDesktop>(kWidth, kHeight);
  }
  static void TearDownTestSuite() { desktop.reset(); }

  void SetUp() override {
    ASSERT_EQ(setup_error, "");
    ASSERT_TRUE(desktop->ok()) << desktop->error();
    // The recorder reads the main screen's size from XWayland.
    x11_authority.emplace("XAUTHORITY", desktop->x11_authority());
    person = std::make_unique<MutterRemoteDesktop>(desktop->bus_address());
    ASSERT_TRUE(person->ok()) << person->error();
  }

  std::shared_ptr<platform::media::CaptureBackend> backend() {
    namespace media = platform::media;
    media::PortalScreenSource::Options options;
    options.bus_address = desktop->bus_address();
    options.restore_token = [this] { return permission.restore_token(); };
    options.keep_restore_token = [this](const std::string& token) {
      permission.keep_restore_token(token);
    };
    auto factory = std::make_shared<media::PortalPulseSourceFactory>(
        media::X11PulseSourceFactory::Options{desktop->x11_display(), "", 1.0}, options);
    return std::make_shared<media::FfmpegCaptureBackend>(factory, "");
  }

  // Starts a recording without sound; while the start waits, `answer` (if any) runs on a thread
  // of its own, as the person at the desktop. The start's error, or nothing when it started.
  std::optional<std::string> start(const std::function<void(const std::atomic<bool>&)>& answer) {
    RecordingInputs inputs;
    inputs.uses_audio = false;
    recorder = ScreenRecorder::create(screencast, events, *events, inputs, backend());
    std::optional<std::pair<bool, std::optional<std::string>>> reply;
    std::atomic<bool> answered{false};
    std::thread person_thread;
    recorder->start_recording(
        [&](bool ok, std::optional<std::string> error) { reply.emplace(ok, std::move(error)); });
    if (answer) person_thread = std::thread([&] { answer(answered); });
    EXPECT_TRUE(loop.run_until([&] { return reply.has_value(); }, std::chrono::seconds(90)))
        << desktop->peer_logs();
    answered = true;
    if (person_thread.joinable()) person_thread.join();
    if (!reply || reply->first) return std::nullopt;
    return reply->second.value_or("");
  }

  bool wait_for(const std::string& event) {
    return loop.run_until([&] { return events->saw(event); }, std::chrono::seconds(60));
  }

  ScopedService<platform::core::UserDefaults> defaults{
      &platform::core::UserDefaults::set_standard,
      std::make_shared<platform::core::UserDefaults>(home_ / "defaults.json", "com.example.Test")};
  ScreenCastPermission permission{platform::core::UserDefaults::standard()};
  std::optional<ScopedEnvironment> x11_authority;
  std::unique_ptr<MutterRemoteDesktop> person;
  std::shared_ptr<ScreenRecorder> recorder;
};

TEST_F(GnomeRecordingTest, TheChunksShowBothWindowsAndThePointerAndTheSecondIsNotAsked) {
  ChildProcess wayland_window =
      desktop->open_window(GnomeDesktop::WindowSystem::wayland, kWaylandColour, "wayland");
  ChildProcess x11_window =
      desktop->open_window(GnomeDesktop::WindowSystem::x11, kX11Colour, "x11");
  ASSERT_EQ(start([&](const std::atomic<bool>& answered) {
              ScreenShareDialog(*person, kWidth, kHeight).share_until(answered);
            }),
            std::nullopt);
  ASSERT_TRUE(wait_for("started"));
  ASSERT_FALSE(permission.restore_token().empty()) << "\"Remember this selection\" is on";
  // The pointer goes where nothing else is, over the desktop's background.
  ASSERT_TRUE(person->move_pointer(kPointer.x, kPointer.y)) << person->error();
  ASSERT_TRUE(loop.run_until([&] { return recorder->recorded_duration_in_seconds() >= 2; },
                             std::chrono::seconds(30)));
  recorder->stop_recording();
  ASSERT_TRUE(wait_for("completed 42")) << desktop->peer_logs();

  auto picture = RecordedMedia::picture(recorder->file_for_chunk(1), -1);
  ASSERT_TRUE(picture) << picture.error;
  ASSERT_EQ(picture->width, kWidth);
  ASSERT_EQ(picture->height, kHeight);
  // Each window shows a good part of itself (they may overlap), and the rest is not black.
  EXPECT_GT(pixels_near(*picture, kWaylandColour), 40000);
  EXPECT_GT(pixels_near(*picture, kX11Colour), 40000);
  EXPECT_LT(pixels_near(*picture, 0x000000), kWidth * kHeight / 10);
  // The arrow's white body lies below and right of its tip.
  EXPECT_TRUE(white_below_right_of(*picture, kPointer)) << "no pointer at the place it was put";
  recorder.reset();

  // The second recording is let through without the dialog: nobody answers it this time.
  events = std::make_shared<RecorderEvents>();
  ASSERT_EQ(start(nullptr), std::nullopt);
  ASSERT_TRUE(wait_for("started"));
  recorder->cancel_recording();
  ASSERT_TRUE(wait_for("ReturnToIdleView"));
  ASSERT_TRUE(loop.run_until([&] { return !recorder->is_recording(); }, std::chrono::seconds(10)));
}

TEST_F(GnomeRecordingTest, ACancelledDialogFailsTheStartWithTheAlertsText) {
  EXPECT_EQ(start([&](const std::atomic<bool>& answered) {
              ScreenShareDialog(*person, kWidth, kHeight).cancel_until(answered);
            }),
            "The screen recording failed to start. Sharing the screen was not allowed.");
  EXPECT_THAT(events->events(), ::testing::Not(::testing::Contains("started")));
  EXPECT_TRUE(events->chunks().empty());
  EXPECT_TRUE(permission.restore_token().empty());
}

}  // namespace
