/*
 * Fakes screen and microphone capture on a virtual clock. Sources made by open_screen and
 * open_microphone only record their sink in Shared when started. Nothing is produced until the
 * test calls deliver_until, which advances now_us and pushes pictures and 20 ms tone blocks, in
 * time order, to whichever sinks are recorded. Shared keeps the clock, counters and settings under
 * `mutex` and the sinks under `delivery`, so a stopping source waits for a push in progress. Test
 * hooks refuse microphones, stall the screen or make it fail.
 */
#include "tests/support/media/synthetic_sources.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace quorbly::test_support {

using namespace platform::media;

namespace {
// now() subtracts this origin, so the test sees time from 0.
constexpr std::int64_t kClockStartUs = 5'000'000;  // an arbitrary, non-zero origin
constexpr int kBlockSamples = 960;                 // 20 ms at 48 kHz
}  // namespace

// What the sources and the test share: the clock, the sinks of running sources, and what was
// asked of the factory.
struct SyntheticSources::Shared {
  // Guards the clock, the counters, the area, the refused ids and the stall flag.
  std::mutex mutex;
  // Held while a sample is handed to a sink, so that a source stopped on another thread never
  // leaves a delivery running into a session that is going away.
  std::mutex delivery;
  std::int64_t now_us = kClockStartUs;
  SampleSink* video_sink = nullptr;
  SampleSink* audio_sink = nullptr;
  std::optional<PixelRect> area;
  std::set<std::string> refused;
  // These counts set when the next picture and block are due. They advance even when no sink is
  // set or the screen is stalled.
  std::int64_t frames_made = 0;
  std::int64_t samples_made = 0;
  bool screen_stalled = false;
};

namespace {

class SyntheticPictures final : public CaptureSource {
 public:
  explicit SyntheticPictures(std::shared_ptr<SyntheticSources::Shared> shared)
      : shared_(std::move(shared)) {}
  ~SyntheticPictures() override { stop(); }
  MediaType type() const override { return MediaType::video; }
  // Only swaps the sink pointer, under the delivery lock, so a stop on another thread waits out a
  // push in progress.
  void start(SampleSink& sink) override {
    std::lock_guard lock(shared_->delivery);
    shared_->video_sink = &sink;
  }
  void stop() override {
    std::lock_guard lock(shared_->delivery);
    shared_->video_sink = nullptr;
  }

 private:
  std::shared_ptr<SyntheticSources::Shared> shared_;
};

class SyntheticTone final : public CaptureSource {
 public:
  SyntheticTone(std::shared_ptr<SyntheticSources::Shared> shared, AudioFormat format)
      : shared_(std::move(shared)), format_(format) {}
  ~SyntheticTone() override { stop(); }
  MediaType type() const override { return MediaType::audio; }
  std::optional<AudioFormat> audio_format() const override { return format_; }
  void start(SampleSink& sink) override {
    std::lock_guard lock(shared_->delivery);
    shared_->audio_sink = &sink;
  }
  void stop() override {
    std::lock_guard lock(shared_->delivery);
    shared_->audio_sink = nullptr;
  }

 private:
  std::shared_ptr<SyntheticSources::Shared> shared_;
  AudioFormat format_;
};

}  // namespace

// The luma of each row starts one step further along the ramp, giving values from 16 to 215. The
// bar sits at number * 8 modulo the width: width 64 and number 9 put it at x 8, 16 wide, clipped
// at the right edge. Chroma is a neutral 128.
FramePtr make_test_picture(int width, int height, std::int64_t number) {
  FramePtr picture = make_frame();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = width;
  picture->height = height;
  av_frame_get_buffer(picture.get(), 0);
  // A grey ramp with a bright bar that moves 8 pixels a frame. Rows are copied from one long
  // ramp, so that making pictures costs little next to encoding them.
  std::vector<uint8_t> ramp(static_cast<size_t>(width) + 200);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<uint8_t>(16 + i % 200);
  // max(1, width) keeps the modulo from dividing by zero on a zero width.
  const int bar = static_cast<int>((number * 8) % std::max(1, width));
  const int bar_width = std::min(16, width - bar);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture->data[0] + y * picture->linesize[0];
    std::copy_n(ramp.data() + y % 200, width, row);
    std::fill_n(row + bar, bar_width, 235);
  }
  // In YUV420P the chroma planes are half size in both directions.
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < height / 2; ++y) {
      std::fill_n(picture->data[plane] + y * picture->linesize[plane], width / 2, 128);
    }
  }
  return picture;
}

// The phase comes from the absolute sample index, so consecutive blocks join without a phase jump.
// The amplitude is 12000 out of 32767, written interleaved with the same value on every channel.
FramePtr make_test_tone(int sample_rate, int channels, double hz, std::int64_t first_sample,
                        int count) {
  FramePtr samples = make_frame();
  samples->format = AV_SAMPLE_FMT_S16;
  samples->sample_rate = sample_rate;
  av_channel_layout_default(&samples->ch_layout, channels);
  samples->nb_samples = count;
  av_frame_get_buffer(samples.get(), 0);
  auto* out = reinterpret_cast<int16_t*>(samples->data[0]);
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(first_sample + i) / sample_rate;
    const auto value = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * hz * t));
    for (int c = 0; c < channels; ++c)
      out[i * channels + c] = value;
  }
  return samples;
}

SyntheticSources::SyntheticSources() : SyntheticSources(Options{}) {}

SyntheticSources::SyntheticSources(Options options)
    : options_(options), shared_(std::make_shared<Shared>()) {}

SyntheticSources::~SyntheticSources() = default;

Result<Screen> SyntheticSources::main_screen() {
  return Result<Screen>::success(
      Screen{":synthetic", {0, 0, options_.screen_width, options_.screen_height}, 1.0});
}

// Records the requested area, which later sets the picture size and grabbed_area; each new call
// replaces it. With no area, pictures are 64 by 64.
Result<std::unique_ptr<CaptureSource>> SyntheticSources::open_screen(const Screen&,
                                                                     const PixelRect& area,
                                                                     const ScreenInput&) {
  std::lock_guard lock(shared_->mutex);
  shared_->area = area;
  return Result<std::unique_ptr<CaptureSource>>::success(
      std::make_unique<SyntheticPictures>(shared_));
}

// Ids given to refuse_microphone fail here. Any other device gets a tone in the configured S16
// rate and channel count.
Result<std::unique_ptr<CaptureSource>> SyntheticSources::open_microphone(
    const AudioDevice& device) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->refused.contains(device.unique_id)) {
    return Result<std::unique_ptr<CaptureSource>>::failure("No such microphone");
  }
  return Result<std::unique_ptr<CaptureSource>>::success(std::make_unique<SyntheticTone>(
      shared_, AudioFormat{AV_SAMPLE_FMT_S16, options_.sample_rate, options_.channels}));
}

std::int64_t SyntheticSources::now_us() {
  std::lock_guard lock(shared_->mutex);
  return shared_->now_us;
}

double SyntheticSources::now() const {
  std::lock_guard lock(shared_->mutex);
  return (shared_->now_us - kClockStartUs) / 1e6;
}

void SyntheticSources::deliver_until(double seconds) {
  // The target is in microseconds from the clock origin, rounded to the nearest microsecond.
  const std::int64_t target = kClockStartUs + std::llround(seconds * 1e6);
  for (;;) {
    std::unique_lock lock(shared_->mutex);
    // Due times are truncated by integer division. At 30 frames a second, frame 3 is due 100000 µs
    // after the origin.
    const std::int64_t next_picture =
        kClockStartUs + shared_->frames_made * 1000000 / options_.frame_rate;
    const std::int64_t next_block =
        kClockStartUs + shared_->samples_made * 1000000 / options_.sample_rate;
    // A picture and a block due at the same time are ordered picture first.
    const bool picture_first = next_picture <= next_block;
    const std::int64_t next = picture_first ? next_picture : next_block;
    // Nothing due at or after the target is made, and the clock never moves backwards.
    if (next >= target) {
      shared_->now_us = std::max(shared_->now_us, target);
      return;
    }
    shared_->now_us = std::max(shared_->now_us, next);
    const PixelRect area = shared_->area.value_or(PixelRect{0, 0, 64, 64});
    // A stalled picture still uses up its number and its slot, so stalled frames are skipped, not
    // postponed.
    const std::int64_t number = picture_first ? shared_->frames_made++ : 0;
    if (picture_first && shared_->screen_stalled) continue;
    const std::int64_t first_sample = picture_first ? 0 : shared_->samples_made;
    // Samples are counted before the push, even when no audio sink is set.
    if (!picture_first) shared_->samples_made += kBlockSamples;
    lock.unlock();
    // The session is told outside the clock's lock: it may wait for room while it works.
    std::lock_guard delivering(shared_->delivery);
    SampleSink* sink = picture_first ? shared_->video_sink : shared_->audio_sink;
    if (!sink) continue;
    if (picture_first) {
      // The picture is stamped with its due time `next`, in microseconds of the synthetic clock.
      sink->push_video({make_test_picture(area.width, area.height, number), next}, true);
    } else {
      sink->push_audio({make_test_tone(options_.sample_rate, options_.channels, options_.tone_hz,
                                       first_sample, kBlockSamples),
                        next});
    }
  }
}

std::optional<PixelRect> SyntheticSources::grabbed_area() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->area;
}

void SyntheticSources::refuse_microphone(const std::string& unique_id) {
  std::lock_guard lock(shared_->mutex);
  shared_->refused.insert(unique_id);
}

void SyntheticSources::stall_screen(bool stalled) {
  std::lock_guard lock(shared_->mutex);
  shared_->screen_stalled = stalled;
}

// Reports a failure to the running screen sink under the delivery lock; does nothing when no
// screen source is started.
void SyntheticSources::break_screen(const std::string& error) {
  std::lock_guard delivering(shared_->delivery);
  if (shared_->video_sink) shared_->video_sink->source_failed(MediaType::video, error);
}

}  // namespace quorbly::test_support
