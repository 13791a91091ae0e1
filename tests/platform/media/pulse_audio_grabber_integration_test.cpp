// The microphone read straight from a real PulseAudio daemon (started by the test), without
// FFmpeg's device library.
#include "platform/media/pulse_audio_grabber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/media/sample_sink.h"
#include "tests/support/child_process.h"
#include "tests/support/media/pulse_speaker.h"
#include "tests/support/pulse_audio_server.h"

using namespace platform::media;
using namespace quorbly::test_support;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Keeps what the grabber delivers, from its thread.
class SoundCollector : public SampleSink {
 public:
  bool push_video(VideoFrame, bool) override { return false; }
  void push_audio(AudioBuffer buffer) override {
    std::lock_guard lock(mutex_);
    buffers_.push_back(std::move(buffer));
  }
  void pictures_missed(int) override {}
  void source_failed(MediaType, const std::string& error) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(error);
  }

  std::size_t block_count() {
    std::lock_guard lock(mutex_);
    return buffers_.size();
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  // Only once the grabber stopped.
  const std::vector<AudioBuffer>& buffers() const { return buffers_; }

 private:
  std::mutex mutex_;
  std::vector<AudioBuffer> buffers_;
  std::vector<std::string> errors_;
};

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Result<std::unique_ptr<PulseAudioGrabber>> open_microphone(const std::string& server,
                                                           const std::string& source) {
  return PulseAudioGrabber::open(AudioDevice{source, source, false}, server, now_us);
}

class PulseAudioGrabberTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pulse_->is_ready()) << "PulseAudio did not start"; }

  // The test microphone recording into `sink` (which outlives it), once `blocks` arrived; null on
  // a failure, which the test is told of.
  std::unique_ptr<PulseAudioGrabber> record(SoundCollector& sink, std::size_t blocks,
                                            PulseAudioGrabber::Clock clock = now_us) {
    auto grabber = PulseAudioGrabber::open(
        AudioDevice{PulseAudioServer::kMicrophone, PulseAudioServer::kMicrophone, false},
        pulse_->server(), std::move(clock));
    if (!grabber) {
      ADD_FAILURE() << grabber.error;
      return nullptr;
    }
    (*grabber)->start(sink);
    if (!wait_until([&] { return sink.block_count() >= blocks; })) {
      ADD_FAILURE() << "the microphone delivered " << sink.block_count() << " blocks";
      return nullptr;
    }
    return std::move(*grabber);
  }

  std::optional<PulseAudioServer> pulse_{std::in_place};
};

TEST_F(PulseAudioGrabberTest, RecordsTheToneInBlocksOf20MsWithoutTheDeviceLibrary) {
  SoundCollector sink;
  auto grabber = record(sink, 50);  // a second
  ASSERT_TRUE(grabber);
  grabber->stop();
  EXPECT_FALSE(library_is_loaded("libavdevice"));
  const auto format = grabber->audio_format();
  ASSERT_TRUE(format);
  EXPECT_EQ(format->sample_format, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(format->sample_rate, 48000);
  EXPECT_EQ(format->channels, 2);
  EXPECT_THAT(sink.errors(), IsEmpty());

  const auto& buffers = sink.buffers();
  int loudest = 0;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const AVFrame& samples = *buffers[i].samples;
    ASSERT_EQ(samples.format, AV_SAMPLE_FMT_S16);
    ASSERT_EQ(samples.sample_rate, 48000);
    ASSERT_EQ(samples.ch_layout.nb_channels, 2);
    ASSERT_EQ(samples.nb_samples, 960);
    ASSERT_TRUE(samples.buf[0]);
    const auto* values = reinterpret_cast<const std::int16_t*>(samples.data[0]);
    for (int k = 0; k < samples.nb_samples * 2; ++k)
      loudest = std::max(loudest, std::abs(values[k]));
    // Counted from the samples: each block starts where the one before ended, or earlier when
    // the count moved back, never later.
    if (i > 0) {
      EXPECT_GT(buffers[i].time_us, buffers[i - 1].time_us) << "block " << i;
      EXPECT_LE(buffers[i].time_us, buffers[i - 1].end_us()) << "block " << i;
    }
  }
  EXPECT_GT(loudest, 1000) << "the tone is missing";
}

// How far a sound may land from the instant it sounded: the server's reckoning of its latency.
constexpr std::int64_t kLeeway = 5000;

// The sound arrives this much later than usual while the stream is new.
struct SlowStart {
  const char* name;
  std::int64_t delay_us;
};

void PrintTo(const SlowStart& s, std::ostream* os) {
  *os << s.name;
}

class PulseAudioGrabberPlacementTest : public PulseAudioGrabberTest,
                                       public ::testing::WithParamInterface<SlowStart> {};

// Each block is stamped with when its sound was recorded, not when it arrived, and the blocks
// follow each other end to end as the recording lays them: a beep lands in the recording at the
// instant it sounded, so that it sits with the pictures of that instant, even when the first
// reads of the stream came late.
TEST_P(PulseAudioGrabberPlacementTest, PlacesSoundAtTheInstantItWasRecorded) {
  SoundCollector sink;
  const std::int64_t opened = now_us();
  const std::int64_t delay = GetParam().delay_us;
  auto grabber = record(sink, 10, [opened, delay] {
    const std::int64_t now = now_us();
    return now < opened + 150000 ? now + delay : now;
  });
  ASSERT_TRUE(grabber);
  PulseSpeaker speaker(pulse_->server());
  ASSERT_TRUE(speaker.is_open());
  ASSERT_TRUE(speaker.play(300));
  std::vector<std::int64_t> beeps;
  for (int n = 0; n < 5; ++n) {
    beeps.push_back(speaker.heard_next_at());
    ASSERT_TRUE(speaker.play(40, 2000));
    ASSERT_TRUE(speaker.play(200));
  }
  const std::size_t enough = sink.block_count() + 20;
  ASSERT_TRUE(wait_until([&] { return sink.block_count() >= enough; }));
  grabber->stop();

  // Where each beep starts, with the blocks laid end to end from the first: the first sample well
  // above the tone that always plays, at least 100 ms after the one before.
  const auto& buffers = sink.buffers();
  int tone = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const auto* values = reinterpret_cast<const std::int16_t*>(buffers[i].samples->data[0]);
    for (int k = 0; k < 960 * 2; ++k)
      tone = std::max(tone, std::abs(values[k]));
  }
  std::vector<std::int64_t> heard;
  std::int64_t laid = 0;
  for (const auto& buffer : buffers) {
    const auto* values = reinterpret_cast<const std::int16_t*>(buffer.samples->data[0]);
    for (int k = 0; k < buffer.samples->nb_samples; ++k, ++laid) {
      const std::int64_t at = buffers.front().time_us + laid * 1000000 / PulseSpeaker::kRate;
      if (std::abs(values[2 * k]) > tone + 8000 && (heard.empty() || at > heard.back() + 100000)) {
        heard.push_back(at);
      }
    }
  }
  ASSERT_EQ(heard.size(), beeps.size());
  for (std::size_t n = 0; n < beeps.size(); ++n) {
    std::cout << "beep " << n << " heard " << (heard[n] - beeps[n]) / 1000.0 << " ms off\n";
    EXPECT_NEAR(heard[n], beeps[n], kLeeway) << "beep " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, PulseAudioGrabberPlacementTest,
                         ::testing::Values(SlowStart{"prompt", 0}, SlowStart{"slow_start", 15000}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Stop returns even when the source stopped delivering.
TEST_F(PulseAudioGrabberTest, StopsWhileTheSourceIsSuspended) {
  SoundCollector sink;
  auto grabber = record(sink, 1);
  ASSERT_TRUE(grabber);
  ChildProcess suspend({find_program("pactl"), "-s", pulse_->server(), "suspend-source",
                        PulseAudioServer::kMicrophone, "1"});
  ASSERT_EQ(suspend.wait(std::chrono::seconds(10)), 0);
  grabber->stop();
  EXPECT_THAT(sink.errors(), IsEmpty());
}

TEST_F(PulseAudioGrabberTest, ASoundServerThatGoesAwayIsAFailure) {
  SoundCollector sink;
  auto grabber = record(sink, 1);
  ASSERT_TRUE(grabber);
  pulse_.reset();
  ASSERT_TRUE(wait_until([&] { return !sink.errors().empty(); }));
  grabber->stop();
  EXPECT_THAT(sink.errors().front(), StartsWith("Recording sound failed: "));
}

struct BadMicrophone {
  const char* name;
  bool reachable_server;
  const char* source;
  const char* reason;
};

void PrintTo(const BadMicrophone& bad, std::ostream* out) {
  *out << bad.name;
}

class PulseAudioGrabberOpenTest : public PulseAudioGrabberTest,
                                  public ::testing::WithParamInterface<BadMicrophone> {};

TEST_P(PulseAudioGrabberOpenTest, FailsWithTheServersReason) {
  const BadMicrophone& bad = GetParam();
  const std::string server = bad.reachable_server
                                 ? pulse_->server()
                                 : "unix:" + (make_temp_dir("no-pulse") / "none").string();
  auto grabber = open_microphone(server, bad.source);
  ASSERT_FALSE(grabber);
  EXPECT_THAT(grabber.error, StartsWith("Cannot open the microphone: "));
  EXPECT_THAT(grabber.error, HasSubstr(bad.reason));
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, PulseAudioGrabberOpenTest,
    ::testing::Values(BadMicrophone{"UnknownSource", true, "quorbly_no_such_mic", "No such entity"},
                      BadMicrophone{"UnreachableServer", false, PulseAudioServer::kMicrophone,
                                    "Connection refused"}),
    [](const auto& bad) { return std::string(bad.param.name); });

}  // namespace
