// The screen recorder on real capture sessions: synthetic pictures and sound made faster than
// real time for the long recordings, and one recording of a real X11 screen (Xvfb, with content
// the test draws) with a real PulseAudio microphone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/media_probe.h"
#include "tests/app/lib/recorder_fixture.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/screen_painter.h"
#include "tests/support/media/synthetic_capture_backend.h"
#include "tests/support/pulse_audio_server.h"
#include "tests/support/xvfb_server.h"

using namespace quorbly;
using namespace quorbly::test_support;
using platform::media::MediaProbe;
using platform::media::MediaType;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

class ScreenRecorderCaptureTest : public ::testing::Test, protected RecorderTestBase {
 protected:
  void start(RecordingInputs inputs, std::shared_ptr<platform::media::CaptureBackend> backend) {
    recorder = ScreenRecorder::create(screencast, events, *events, std::move(inputs), backend);
    bool started = false;
    recorder->start_recording([&](bool ok, std::optional<std::string> error) {
      started = ok;
      EXPECT_TRUE(ok) << error.value_or("");
    });
    ASSERT_TRUE(started);
  }

  // Delivers synthetic samples up to `seconds` from a thread of their own, as capture sources do,
  // while the main loop runs (the capture thread posts notifications to it).
  void deliver_until(double seconds) {
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      sources->deliver_until(seconds);
      done = true;
    });
    loop.run_until([&] { return done.load(); }, std::chrono::seconds(120));
    feeder.join();
  }

  // The main loop runs while the capture thread finishes (it posts ReturnToIdleView there).
  bool wait_for(const std::string& event) {
    return loop.run_until([&] { return events->saw(event); }, std::chrono::seconds(60));
  }

  // Checks a chunk file: a key frame first, and its length.
  double check_chunk(int number, bool with_sound) {
    const auto file = recorder->file_for_chunk(number);
    auto info = MediaProbe::probe(file);
    EXPECT_TRUE(info) << info.error;
    if (!info) return 0;
    EXPECT_TRUE(info->video);
    EXPECT_EQ(info->audio.has_value(), with_sound) << number;
    auto packets = MediaProbe::packets(file);
    EXPECT_TRUE(packets && !packets->empty());
    if (packets && !packets->empty()) {
      auto first = std::find_if(packets->begin(), packets->end(),
                                [](auto& p) { return p.type == MediaType::video; });
      EXPECT_TRUE(first != packets->end() && first->key) << number;
    }
    if (with_sound) {
      auto sound = RecordedMedia::sound(file);
      EXPECT_TRUE(sound) << sound.error;
      if (sound) {
        EXPECT_NEAR(sound->frequency, 440.0, 5.0) << number;
      }
    }
    return info->duration;
  }

  // Peers outlive the recorder (declared after them), whose session still talks to them.
  std::unique_ptr<XvfbServer> xvfb;
  std::unique_ptr<PulseAudioServer> pulse;
  std::shared_ptr<SyntheticSources> sources = std::make_shared<SyntheticSources>();
  std::shared_ptr<SyntheticCaptureBackend> synthetic =
      std::make_shared<SyntheticCaptureBackend>(sources);
  std::shared_ptr<ScreenRecorder> recorder;
};

}  // namespace

TEST_F(ScreenRecorderCaptureTest, AFortyFiveSecondRecordingMakesChunksOneToThree) {
  start({}, synthetic);
  deliver_until(45.0);
  recorder->stop_recording();
  deliver_until(45.2);
  ASSERT_TRUE(wait_for("completed 42"));

  auto chunks = events->chunks();
  ASSERT_EQ(chunks.size(), 3u);
  double total = 0;
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(chunks[n - 1]->chunk_number(), n);
    EXPECT_EQ(chunks[n - 1]->is_final_chunk(), n == 3);
    total += check_chunk(n, true);
  }
  EXPECT_NEAR(check_chunk(1, true), 20.0, kFrame);
  EXPECT_NEAR(check_chunk(2, true), 20.0, kFrame);
  EXPECT_NEAR(total, 45.0, kFrame);
  EXPECT_NEAR(recorder->recorded_duration_in_seconds(), 45.0, kFrame);
  EXPECT_EQ(screencast->duration(), 45.0);
  EXPECT_THAT(events->events(), Contains("log Recording stopped"));
  EXPECT_FALSE(recorder->is_recording());
}

TEST_F(ScreenRecorderCaptureTest, WithoutSoundTheChunksHaveNoSound) {
  RecordingInputs inputs;
  inputs.uses_audio = false;
  start(inputs, synthetic);
  deliver_until(4.0);
  recorder->stop_recording();
  deliver_until(4.2);
  ASSERT_TRUE(wait_for("completed 42"));
  EXPECT_NEAR(check_chunk(1, false), 4.0, kFrame);
  EXPECT_THAT(events->events(),
              ElementsAre(::testing::_, ::testing::_, ::testing::_, ::testing::_,
                          "log Recording started", "started", "trace Stopping recording..",
                          "chunk 1 final", "log Recording stopped", "completed 42"));
}

TEST_F(ScreenRecorderCaptureTest, PausedTimeIsNotRecorded) {
  start({}, synthetic);
  deliver_until(5.0);
  recorder->pause_recording();
  deliver_until(8.0);
  ASSERT_TRUE(events->saw("paused") || wait_for("paused"));
  recorder->resume_recording();
  deliver_until(12.0);
  ASSERT_TRUE(wait_for("resumed"));
  // The last pictures wait for the sound a little past them, which the clock has not reached:
  // the recorded time lags by those.
  constexpr double kSoundLead = 0.1;
  ASSERT_TRUE(
      loop.run_until([&] { return recorder->recorded_duration_in_seconds() >= 9.0 - kSoundLead; }));
  EXPECT_NEAR(recorder->recorded_duration_in_seconds(), 9.0, kSoundLead);
  recorder->stop_recording();
  deliver_until(12.2);
  ASSERT_TRUE(wait_for("completed 42"));
  EXPECT_NEAR(check_chunk(1, true), 9.0, kFrame);
  EXPECT_EQ(screencast->duration(), 9.0);
}

// Chunk 1 is whole when chunk 2 cannot be written: the recording ends with chunk 1, once.
TEST_F(ScreenRecorderCaptureTest, AChunkThatCannotBeWrittenCutsTheRecordingShortOnce) {
  start({}, synthetic);
  std::filesystem::create_symlink("/dev/full", recorder->file_for_chunk(2));
  events->on_crash = [&] { recorder->cancel_recording(); };
  deliver_until(21.0);
  ASSERT_TRUE(wait_for("cut short 42 after 1"));
  const auto all = events->events();
  EXPECT_EQ(std::count(all.begin(), all.end(), "cut short 42 after 1"), 1);
  EXPECT_THAT(all, ::testing::Not(Contains("crashed 42")));
  EXPECT_EQ(events->chunks().size(), 1u);  // chunk 1 was complete and is handed over
  EXPECT_FALSE(events->chunks()[0]->is_final_chunk());
  EXPECT_THAT(all, ::testing::Not(Contains("completed 42")));
  // The cancel stops the session on the capture thread: the recorder stops soon after.
  EXPECT_TRUE(loop.run_until([&] { return !recorder->is_recording(); }, std::chrono::seconds(10)));
}

TEST_F(ScreenRecorderCaptureTest, RecordsARealScreenAndMicrophone) {
  xvfb = std::make_unique<XvfbServer>();
  pulse = std::make_unique<PulseAudioServer>();
  ASSERT_TRUE(xvfb->is_ready());
  ASSERT_TRUE(pulse->is_ready());
  ScreenPainter painter(xvfb->display());
  ASSERT_TRUE(painter.start());
  auto backend = std::make_shared<platform::media::FfmpegCaptureBackend>(
      platform::media::X11PulseSourceFactory::Options{xvfb->display(), pulse->server(), 1.0});
  start({}, backend);
  ASSERT_TRUE(loop.run_until([&] { return recorder->recorded_duration_in_seconds() >= 2.0; },
                             std::chrono::seconds(30)));
  recorder->stop_recording();
  ASSERT_TRUE(wait_for("completed 42"));
  ASSERT_EQ(events->chunks().size(), 1u);
  EXPECT_TRUE(events->chunks()[0]->is_final_chunk());
  EXPECT_THAT(events->events(), Contains("trace Added microphone input: Test Microphone"));
  auto info = MediaProbe::probe(recorder->file_for_chunk(1));
  ASSERT_TRUE(info && info->video);
  EXPECT_EQ(info->video->width, 1920);
  EXPECT_EQ(info->video->height, 1080);
  EXPECT_NEAR(info->duration, recorder->recorded_duration_in_seconds(), kFrame);
  auto sound = RecordedMedia::sound(recorder->file_for_chunk(1));
  ASSERT_TRUE(sound);
  EXPECT_NEAR(sound->frequency, 440.0, 5.0);
  EXPECT_EQ(screencast->duration(), std::floor(recorder->recorded_duration_in_seconds()));
}
