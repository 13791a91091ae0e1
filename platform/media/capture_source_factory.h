#pragma once

#include <cstdint>
#include <memory>

#include "platform/media/audio_device.h"
#include "platform/media/capture_settings.h"
#include "platform/media/capture_source.h"
#include "platform/media/media_result.h"
#include "platform/media/screen.h"

namespace platform::media {

// Opens the sources a capture session records and tells the time they stamp their samples with.
class CaptureSourceFactory {
 public:
  virtual ~CaptureSourceFactory() = default;
  virtual Result<Screen> main_screen() = 0;
  // `area` is in the screen's pixels and lies on it.
  virtual Result<std::unique_ptr<CaptureSource>> open_screen(const Screen& screen,
                                                             const PixelRect& area,
                                                             const ScreenInput& input) = 0;
  virtual Result<std::unique_ptr<CaptureSource>> open_microphone(const AudioDevice& device) = 0;
  // The capture clock, in microseconds: one monotonic clock for pictures, sound and commands.
  virtual std::int64_t now_us() = 0;
};

}  // namespace platform::media
