#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/capture_settings.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"
#include "platform/media/screen.h"
#include "platform/media/threaded_capture_source.h"

namespace platform::media {

// The device's options, kept to open it again.
using FfmpegOptionsList = std::vector<std::pair<std::string, std::string>>;

// Grabs a rectangle of an X11 screen, with the pointer, at a fixed frame rate (FFmpeg's x11grab
// device, which paces itself on a grid of frame slots). Pictures are stamped on the capture clock
// by that grid.
class X11ScreenGrabber final : public ThreadedCaptureSource {
 public:
  using Clock = std::function<std::int64_t()>;

  static Result<std::unique_ptr<X11ScreenGrabber>> open(const Screen& screen, const PixelRect& area,
                                                        const ScreenInput& input, Clock clock);

 private:
  struct Token {};

 public:
  X11ScreenGrabber(Token, std::string display, FfmpegOptionsList options, int frame_rate,
                   Clock clock);
  ~X11ScreenGrabber() override;

  MediaType type() const override { return MediaType::video; }

 private:
  void run(SampleSink& sink) override;

  std::string display_;
  FfmpegOptionsList options_;
  int frame_rate_;
  Clock clock_;
};

}  // namespace platform::media
