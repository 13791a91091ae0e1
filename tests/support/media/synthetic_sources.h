#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/media/capture_source_factory.h"
#include "platform/media/ffmpeg_handles.h"

namespace quorbly::test_support {

// A test picture (planar YUV 4:2:0): a grey ramp with a bright bar that moves with `number`.
platform::media::FramePtr make_test_picture(int width, int height, std::int64_t number);
// `count` samples of a sine tone, 16-bit interleaved, continuing from `first_sample`.
platform::media::FramePtr make_test_tone(int sample_rate, int channels, double hz,
                                         std::int64_t first_sample, int count);

// Capture sources whose samples the test makes: pictures with a moving bar at a fixed frame rate
// and a sine tone in blocks of 20 ms, stamped on a clock that moves only when the test delivers.
// They go through the real session (time order, rotation, encoders, files) as fast as the encoder
// allows, which is what lets a 45-second recording run in a few seconds.
class SyntheticSources final : public platform::media::CaptureSourceFactory {
 public:
  struct Options {
    int screen_width = 640;
    int screen_height = 360;
    int frame_rate = 30;
    double tone_hz = 440;
    int sample_rate = 48000;
    int channels = 2;
  };

  SyntheticSources();
  explicit SyntheticSources(Options options);
  ~SyntheticSources() override;

  platform::media::Result<platform::media::Screen> main_screen() override;
  platform::media::Result<std::unique_ptr<platform::media::CaptureSource>> open_screen(
      const platform::media::Screen& screen, const platform::media::PixelRect& area,
      const platform::media::ScreenInput& input) override;
  platform::media::Result<std::unique_ptr<platform::media::CaptureSource>> open_microphone(
      const platform::media::AudioDevice& device) override;
  std::int64_t now_us() override;

  // Delivers every picture and sound block due before `seconds` (on this clock, which starts at
  // 0), in time order, waiting for the session to take them; then sets the clock to `seconds`.
  void deliver_until(double seconds);
  double now() const;

  // The pixels the session asked to grab, once it did.
  std::optional<platform::media::PixelRect> grabbed_area() const;
  // Microphones that cannot be opened.
  void refuse_microphone(const std::string& unique_id);
  // While stalled, the screen delivers no pictures (a busy machine's grab falling behind); the
  // sound goes on.
  void stall_screen(bool stalled);
  // The picture source breaks: the session hears the error.
  void break_screen(const std::string& error);

  struct Shared;

 private:
  Options options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorbly::test_support
