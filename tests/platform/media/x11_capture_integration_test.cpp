// Capture of a real X11 screen (Xvfb, with content the test draws) and a real PulseAudio
// microphone (a private daemon playing a 440 Hz tone), both started by the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "platform/media/capture_area.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/ffmpeg_capture_session.h"
#include "platform/media/media_probe.h"
#include "platform/media/pulse_audio_devices.h"
#include "platform/media/x11_screens.h"
#include "tests/platform/media/recording_delegate.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/media/heard_sound.h"
#include "tests/support/media/pulse_speaker.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/screen_painter.h"
#include "tests/support/media/seam_check.h"
#include "tests/support/media/x11_scene.h"
#include "tests/support/pulse_audio_server.h"
#include "tests/support/xvfb_server.h"

using namespace platform::media;
using platform::core::Rect;
using namespace quorbly::test_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The servers are slow to come up: each starts once per test process, when a test first needs it.
class X11CaptureTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    xvfb_.reset();
    pulse_.reset();
  }
  static XvfbServer& xvfb() {
    if (!xvfb_) xvfb_ = std::make_unique<XvfbServer>(1920, 1080);
    return *xvfb_;
  }
  static PulseAudioServer& pulse() {
    if (!pulse_) pulse_ = std::make_unique<PulseAudioServer>();
    return *pulse_;
  }
  void SetUp() override {
    ASSERT_TRUE(xvfb().is_ready()) << "Xvfb did not start";
    backend = std::make_shared<FfmpegCaptureBackend>(
        X11PulseSourceFactory::Options{xvfb().display(), "", 1.0});
  }
  void use_microphones() {
    ASSERT_TRUE(pulse().is_ready()) << "PulseAudio did not start";
    backend = std::make_shared<FfmpegCaptureBackend>(
        X11PulseSourceFactory::Options{xvfb().display(), pulse().server(), 1.0});
  }

  AudioDevice microphone() {
    auto device = backend->audio_device_with_unique_id(PulseAudioServer::kMicrophone);
    EXPECT_TRUE(device);
    return device.value_or(AudioDevice{});
  }

  // Records until the current file holds `seconds` (real time passes), then stops.
  void record(CaptureSession& session, RecordingDelegate& delegate, double seconds, int files = 1) {
    session.start_running();
    session.start_recording(delegate.file(1));
    ASSERT_TRUE(wait_until([&] {
      auto recorded = session.recorded_duration();
      return recorded.file_number >= files && recorded.seconds >= seconds;
    }));
    session.stop_recording();
    ASSERT_TRUE(wait_until([&] { return delegate.finished >= files; }));
    session.stop_running();
  }

  static inline std::unique_ptr<XvfbServer> xvfb_;
  static inline std::unique_ptr<PulseAudioServer> pulse_;
  std::shared_ptr<FfmpegCaptureBackend> backend;
};

}  // namespace

TEST_F(X11CaptureTest, TheMainScreenIsTheVirtualScreen) {
  auto screen = X11Screens::main_screen(xvfb().display());
  ASSERT_TRUE(screen) << screen.error;
  EXPECT_EQ(screen->pixels, (PixelRect{0, 0, 1920, 1080}));
  EXPECT_EQ(screen->frame(), (Rect{0, 0, 1920, 1080}));
  EXPECT_FALSE(X11Screens::main_screen(":4999"));
}

TEST_F(X11CaptureTest, MicrophonesAreListedByUniqueIdWithTheDefaultMarked) {
  use_microphones();
  auto devices = PulseAudioDevices::list(pulse().server());
  ASSERT_TRUE(devices) << devices.error;
  // The monitor of the null output is no microphone.
  EXPECT_THAT(*devices, ElementsAre(AudioDevice{PulseAudioServer::kMicrophone,
                                                PulseAudioServer::kMicrophoneName, true},
                                    AudioDevice{PulseAudioServer::kSecondMicrophone,
                                                PulseAudioServer::kSecondMicrophoneName, false}));
  EXPECT_EQ(backend->default_audio_device()->unique_id, PulseAudioServer::kMicrophone);
  EXPECT_FALSE(backend->audio_device_with_unique_id("gone"));
}

TEST_F(X11CaptureTest, CamerasAreListedWithoutFailingWhereThereAreNone) {
  auto cameras = backend->video_devices();
  ASSERT_TRUE(cameras) << cameras.error;
  for (const auto& camera : *cameras) {
    EXPECT_EQ(camera.unique_id.rfind("/dev/video", 0), 0u) << camera.unique_id;
    EXPECT_FALSE(camera.localized_name.empty());
  }
}

TEST_F(X11CaptureTest, AnUnreachableSoundServerIsAnError) {
  const auto folder = make_temp_dir("no-pulse");
  auto devices =
      PulseAudioDevices::list("unix:" + (folder / "none").string(), std::chrono::seconds(2));
  EXPECT_FALSE(devices);
  EXPECT_THAT(devices.error, ::testing::HasSubstr("sound server"));
}

TEST_F(X11CaptureTest, RecordsTheWholeScreenWithTheMicrophone) {
  use_microphones();
  ScreenPainter painter(xvfb().display());
  ASSERT_TRUE(painter.start());
  auto session = backend->make_session();
  const auto folder = make_temp_dir("x11-full");
  auto delegate = std::make_shared<RecordingDelegate>(folder, 0);
  ASSERT_TRUE(session->add_screen_input({{0, 0, 1920, 1080}, true, 30}));
  ASSERT_TRUE(session->add_audio_input(microphone()));
  ASSERT_TRUE(session->add_movie_file_output(delegate, {"H264", 1920, 1080, 23017000, 2}));
  record(*session, *delegate, 2.0);

  EXPECT_THAT(delegate->events(), ElementsAre("started 1.mov", "finished 1.mov"));
  auto info = MediaProbe::probe(delegate->file(1));
  ASSERT_TRUE(info) << info.error;
  ASSERT_TRUE(info->video && info->audio);
  EXPECT_EQ(info->video->width, 1920);
  EXPECT_EQ(info->video->height, 1080);
  EXPECT_EQ(info->audio->codec, "aac");
  EXPECT_NEAR(info->duration, session->recorded_duration().seconds, kFrame);
  auto packets = MediaProbe::packets(delegate->file(1));
  ASSERT_TRUE(packets && !packets->empty());
  auto first = std::find_if(packets->begin(), packets->end(),
                            [](auto& p) { return p.type == MediaType::video; });
  EXPECT_TRUE(first->key);
  auto sound = RecordedMedia::sound(delegate->file(1));
  ASSERT_TRUE(sound) << sound.error;
  EXPECT_NEAR(sound->frequency, 440.0, 10.0);
  EXPECT_GT(sound->rms, 0.05);
  // The moving square was caught: the first and the last picture differ.
  auto first_picture = RecordedMedia::picture(delegate->file(1), 0);
  auto last_picture = RecordedMedia::picture(delegate->file(1), -1);
  ASSERT_TRUE(first_picture && last_picture);
  EXPECT_NE(first_picture->rgb, last_picture->rgb);
}

TEST_F(X11CaptureTest, TheCropLandsWhereAskedAndTheRecordingHasNoSoundWithoutMicrophone) {
  // 400x300 points, 100 from the left and 200 up from the bottom: X11 rows 580 to 879.
  const Rect area{100, 200, 400, 300};
  const PixelRect pixels{100, 1080 - 200 - 300, 400, 300};
  ScreenPainter painter(xvfb().display());
  ASSERT_TRUE(painter.start(pixels));
  auto session = backend->make_session();
  auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("x11-crop"), 0);
  ASSERT_TRUE(session->add_screen_input({area, true, 30}));
  ASSERT_TRUE(session->add_movie_file_output(delegate, {"H264", 400, 300, 400 * 300 * 11, 2}));
  record(*session, *delegate, 1.0);

  auto info = MediaProbe::probe(delegate->file(1));
  ASSERT_TRUE(info && info->video);
  EXPECT_FALSE(info->audio);
  EXPECT_EQ(info->video->width, 400);
  EXPECT_EQ(info->video->height, 300);
  auto picture = RecordedMedia::picture(delegate->file(1), -1);
  ASSERT_TRUE(picture) << picture.error;
  // The marker fills the picture exactly: red in the top-left corner, white elsewhere, nothing
  // of the dark background at any edge.
  EXPECT_TRUE(colors_near(picture->color_at(4, 4), ScreenPainter::kCorner, 40));
  EXPECT_TRUE(colors_near(picture->color_at(40, 4), ScreenPainter::kMarker, 40));
  for (auto [x, y] : {std::pair{399, 0}, {0, 299}, {399, 299}, {200, 150}, {0, 150}, {200, 0}}) {
    EXPECT_TRUE(colors_near(picture->color_at(x, y), ScreenPainter::kMarker, 40))
        << x << "," << y << " " << std::hex << picture->color_at(x, y);
  }
}

TEST_F(X11CaptureTest, RotatingFilesLosesNothingAtTheSeams) {
  use_microphones();
  ScreenPainter painter(xvfb().display());
  ASSERT_TRUE(painter.start());
  auto session = backend->make_session();
  auto delegate = std::make_shared<RecordingDelegate>(make_temp_dir("x11-rotate"), 1.0);
  delegate->attach(session.get());
  ASSERT_TRUE(session->add_screen_input({{0, 0, 640, 480}, true, 30}));
  ASSERT_TRUE(session->add_audio_input(microphone()));
  ASSERT_TRUE(session->add_movie_file_output(delegate, {"H264", 640, 480, 640 * 480 * 11, 2}));
  record(*session, *delegate, 0.5, 3);

  const std::vector<double> rotated_at = delegate->rotated_at();
  ASSERT_EQ(rotated_at.size(), 2u);
  int pictures = 0;
  double sound = 0;
  double total = 0;
  for (int n = 1; n <= 3; ++n) {
    auto info = MediaProbe::probe(delegate->file(n));
    ASSERT_TRUE(info && info->video && info->audio) << n;
    total += info->duration;
    auto packets = MediaProbe::packets(delegate->file(n));
    ASSERT_TRUE(packets);
    auto first = std::find_if(packets->begin(), packets->end(),
                              [](auto& p) { return p.type == MediaType::video; });
    ASSERT_NE(first, packets->end()) << n;
    EXPECT_TRUE(first->key) << n;
    pictures += static_cast<int>(std::count_if(packets->begin(), packets->end(),
                                               [](auto& p) { return p.type == MediaType::video; }));
    auto decoded = RecordedMedia::sound(delegate->file(n));
    ASSERT_TRUE(decoded);
    sound += decoded->seconds;
    if (n < 3) {
      EXPECT_GE(rotated_at[n - 1], 1.0) << n;
      EXPECT_NEAR(info->duration, rotated_at[n - 1], kFrame) << n;
    }
  }
  // Every picture written went into exactly one file (a busy machine may make the capture drop
  // some, which leaves gaps in time but never a picture lost or doubled at a seam).
  auto* capture = dynamic_cast<FfmpegCaptureSession*>(session.get());
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(pictures, capture->statistics().frames_written);
  // The files add up to the recording, and so does the sound. Decoded sound may run on by the
  // padding of each file's last AAC frame (up to 1024 samples), and so may each file's own
  // length, which is that of its longer track.
  const double recorded = rotated_at[0] + rotated_at[1] + session->recorded_duration().seconds;
  EXPECT_NEAR(total, recorded, kFrame + 3 * 1024 / 48000.0);
  EXPECT_NEAR(sound, recorded + 1.5 * 1024 / 48000.0, kFrame + 1.5 * 1024 / 48000.0);
}

namespace {

// A recording across two seams, paused for a while when `pause_at` seconds are recorded, if given
// (real time passes).
struct SeamRecording {
  const char* name;
  double pause_at;  // seconds recorded; 0 for no pause
  int paused_frames;
};

void PrintTo(const SeamRecording& c, std::ostream* os) {
  *os << c.name;
}

class X11SeamTest : public X11CaptureTest, public ::testing::WithParamInterface<SeamRecording> {};

}  // namespace

// The chunks played one after another and the movie joined from their exports sound as the
// microphone did: no dropout, no click at a seam, and the pictures follow on there.
TEST_P(X11SeamTest, TheToneIsWholeAcrossEverySeam) {
  const SeamRecording& c = GetParam();
  use_microphones();
  // A loaded machine (and the sanitizers) can slow the exports made while recording past what the
  // application waits for; here they may queue everything, so that every chunk's export is the
  // one made while it was recorded.
  FfmpegCaptureSession::Options patient;
  patient.live_export.max_lag_seconds = 1000;
  patient.live_export.max_bytes = std::size_t{1} << 40;
  backend = std::make_shared<FfmpegCaptureBackend>(
      X11PulseSourceFactory::Options{xvfb().display(), pulse().server(), 1.0}, patient);
  ScreenPainter painter(xvfb().display());
  ASSERT_TRUE(painter.start());
  LogCapture log;
  auto session = backend->make_session();
  const auto folder = make_temp_dir(std::string("x11-seams-") + c.name);
  auto delegate = std::make_shared<RecordingDelegate>(folder, 1.0);
  delegate->attach(session.get());
  delegate->export_to(folder / "compressed");
  ASSERT_TRUE(session->add_screen_input({{0, 0, 640, 480}, true, 30}));
  ASSERT_TRUE(session->add_audio_input(microphone()));
  ASSERT_TRUE(session->add_movie_file_output(delegate, {"H264", 640, 480, 640 * 480 * 11, 2}));
  session->start_running();
  // A new sound stream takes a moment to flow: until it does, the recording's start is silent
  // (and the log says why). The recording starts once it flows, as the seams are what is tested.
  const int warming = painter.frames();
  ASSERT_TRUE(wait_until([&] { return painter.frames() >= warming + 10; }));
  session->start_recording(delegate->file(1));
  if (c.pause_at > 0) {
    ASSERT_TRUE(wait_until([&] { return session->recorded_duration().seconds >= c.pause_at; }));
    session->pause_recording();
    // The screen goes on while paused: half a second of the painter's frames.
    const int painted = painter.frames();
    ASSERT_TRUE(wait_until([&] { return painter.frames() >= painted + c.paused_frames; }));
    session->resume_recording();
  }
  ASSERT_TRUE(wait_until([&] {
    auto recorded = session->recorded_duration();
    return recorded.file_number >= 3 && recorded.seconds >= 0.5;
  }));
  session->stop_recording();
  ASSERT_TRUE(wait_until([&] { return delegate->finished >= 3; }));
  session->stop_running();

  // Where the microphone delivered nothing, the log says so.
  SCOPED_TRACE(::testing::PrintToString(log.logs()));
  const auto joined = folder / "full.mp4";
  // A pause in real time may end right at a seam, where the tone then jumps by itself: the tone is
  // followed across the seams only without one.
  const double tone_hz = c.pause_at > 0 ? 0 : 440;
  EXPECT_THAT(SeamCheck::recording(delegate->files(3), delegate->exports(3), joined, tone_hz),
              IsEmpty());
  auto sound = RecordedMedia::sound(joined);
  ASSERT_TRUE(sound) << sound.error;
  EXPECT_NEAR(sound->frequency, 440.0, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Recordings, X11SeamTest,
                         ::testing::Values(SeamRecording{"straight", 0, 0},
                                           // Paused just before the first seam was due.
                                           SeamRecording{"paused_across_a_seam", 0.9, 15}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A flash on the screen and a beep into the microphone made at the same instant land within one
// picture of each other in the recording: the sound is placed by when the microphone heard it,
// against the time the screen was grabbed.
TEST_F(X11CaptureTest, AFlashAndABeepMadeTogetherAreRecordedTogether) {
  use_microphones();
  X11Scene scene(xvfb().display());
  ASSERT_TRUE(scene.is_open());
  // The recorded area is in points from the screen's bottom-left corner; the scene draws in X11's
  // pixels from the top-left.
  const PixelRect area{0, 1080 - 64, 64, 64};
  scene.fill(area, 0x000000);
  PulseSpeaker speaker(pulse().server());
  ASSERT_TRUE(speaker.is_open());
  ASSERT_TRUE(speaker.play(200));
  auto session = backend->make_session();
  const auto folder = make_temp_dir("x11-flash-beep");
  auto delegate = std::make_shared<RecordingDelegate>(folder, 0);
  ASSERT_TRUE(session->add_screen_input({{0, 0, 64, 64}, false, 30}));
  ASSERT_TRUE(session->add_audio_input(microphone()));
  ASSERT_TRUE(session->add_movie_file_output(delegate, {"H264", 64, 64, 64 * 64 * 11, 2}));
  session->start_running();
  session->start_recording(delegate->file(1));
  ASSERT_TRUE(wait_until([&] { return session->recorded_duration().seconds >= 0.3; }));
  constexpr int kFlashes = 4;
  for (int n = 0; n < kFlashes; ++n) {
    const std::int64_t beep_us = speaker.heard_next_at();
    ASSERT_TRUE(speaker.play(40, 2000));
    // The flash waits for the instant the beep sounds: both are made then.
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::microseconds(beep_us)));
    scene.fill(area, 0xffffff);
    ASSERT_TRUE(speaker.play(250));
    scene.fill(area, 0x000000);
    ASSERT_TRUE(speaker.play(100));
  }
  ASSERT_TRUE(speaker.play(200));
  session->stop_recording();
  ASSERT_TRUE(wait_until([&] { return delegate->finished >= 1; }));
  session->stop_running();

  // When each flash came: between the last dark picture and the first white one after it.
  struct Flash {
    double dark = 0;
    double white = 0;
  };
  std::vector<Flash> flashes;
  auto packets = MediaProbe::packets(delegate->file(1));
  ASSERT_TRUE(packets) << packets.error;
  std::vector<double> times;
  for (const auto& packet : *packets) {
    if (packet.type == MediaType::video) times.push_back(packet.time);
  }
  std::sort(times.begin(), times.end());
  bool white = false;
  for (std::size_t index = 0; index < times.size(); ++index) {
    auto picture = RecordedMedia::picture(delegate->file(1), static_cast<int>(index));
    ASSERT_TRUE(picture) << picture.error;
    const bool now_white = colors_near(picture->color_at(32, 32), 0xffffff, 40);
    if (now_white && !white && index > 0) flashes.push_back({times[index - 1], times[index]});
    white = now_white;
  }
  // When each beep starts: the first sample well above the tone that always plays.
  auto heard = HeardSound::of({delegate->file(1)});
  ASSERT_TRUE(heard) << heard.error;
  float tone = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(heard->rate / 10); ++i)
    tone = std::max(tone, std::abs(heard->samples[i]));
  std::vector<double> beeps;
  for (std::size_t i = 0; i < heard->samples.size(); ++i) {
    const double at = static_cast<double>(i) / heard->rate;
    if (std::abs(heard->samples[i]) > tone + 0.25f && (beeps.empty() || at > beeps.back() + 0.1)) {
      beeps.push_back(at);
    }
  }
  ASSERT_EQ(flashes.size(), static_cast<std::size_t>(kFlashes));
  ASSERT_EQ(beeps.size(), static_cast<std::size_t>(kFlashes));
  for (int n = 0; n < kFlashes; ++n) {
    std::cout << "flash " << n << " after " << flashes[n].dark << " s, by " << flashes[n].white
              << " s; beep at " << beeps[n] << " s\n";
    // Within one picture of the flash, which came between the last dark picture and the first
    // white one (a slow build, ThreadSanitizer's, delays the grab by some milliseconds).
    EXPECT_GE(beeps[n], flashes[n].dark - kFrame) << "flash " << n;
    EXPECT_LE(beeps[n], flashes[n].white + kFrame) << "flash " << n;
  }
}
