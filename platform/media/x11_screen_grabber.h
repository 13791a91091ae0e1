#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/media/capture_settings.h"
#include "platform/media/media_result.h"
#include "platform/media/screen.h"
#include "platform/media/threaded_capture_source.h"

namespace platform::media {

class X11ScreenImage;

// Grabs a rectangle of an X11 screen, with the pointer when asked, at a fixed frame rate: it waits
// for each slot of a grid of frame slots on the capture clock and grabs then. Pictures are stamped
// by that grid.
class X11ScreenGrabber final : public ThreadedCaptureSource {
 public:
  using Clock = std::function<std::int64_t()>;

  static Result<std::unique_ptr<X11ScreenGrabber>> open(const Screen& screen, const PixelRect& area,
                                                        const ScreenInput& input, Clock clock);

 private:
  struct Token {};

 public:
  X11ScreenGrabber(Token, std::unique_ptr<X11ScreenImage> image, int frame_rate, Clock clock);
  ~X11ScreenGrabber() override;

  MediaType type() const override { return MediaType::video; }

 private:
  void run(SampleSink& sink) override;
  // Waits until `time` on the capture clock; false if stopped first.
  bool wait_until(std::int64_t time);

  std::unique_ptr<X11ScreenImage> image_;
  int frame_rate_;
  Clock clock_;
};

}  // namespace platform::media
