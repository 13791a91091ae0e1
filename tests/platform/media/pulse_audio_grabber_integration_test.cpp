// The microphone read straight from a real PulseAudio daemon (started by the test), without
// FFmpeg's device library.
#include "platform/media/pulse_audio_grabber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/media/sample_sink.h"
#include "tests/support/child_process.h"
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
  std::unique_ptr<PulseAudioGrabber> record(SoundCollector& sink, std::size_t blocks) {
    auto grabber = open_microphone(pulse_->server(), PulseAudioServer::kMicrophone);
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
