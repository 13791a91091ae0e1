/*
 * Opens an X11 screen grabber and a PulseAudio microphone grabber for the factory's options, and
 * gives both the same clock, now_us(), so that their stamps share one timeline.
 */
#include "platform/media/x11_pulse_source_factory.h"

#include "platform/media/pulse_audio_grabber.h"
#include "platform/media/x11_screen_grabber.h"
#include "platform/media/x11_screens.h"

extern "C" {
#include <libavutil/time.h>
}

namespace platform::media {

Result<Screen> X11PulseSourceFactory::main_screen() {
  auto screen = X11Screens::main_screen(options_.display);
  // A scale factor of zero or below keeps the screen's own.
  if (screen && options_.scale_factor > 0) screen->scale_factor = options_.scale_factor;
  return screen;
}

Result<std::unique_ptr<CaptureSource>> X11PulseSourceFactory::open_screen(
    const Screen& screen, const PixelRect& area, const ScreenInput& input) {
  // The clock captures `this`, so the factory must outlive the grabber.
  auto grabber = X11ScreenGrabber::open(screen, area, input, [this] { return now_us(); });
  // A failure keeps the grabber's own message.
  if (!grabber) return Result<std::unique_ptr<CaptureSource>>::failure(grabber.error);
  return Result<std::unique_ptr<CaptureSource>>::success(std::move(*grabber));
}

Result<std::unique_ptr<CaptureSource>> X11PulseSourceFactory::open_microphone(
    const AudioDevice& device) {
  auto grabber =
      PulseAudioGrabber::open(device, options_.pulse_server, [this] { return now_us(); });
  if (!grabber) return Result<std::unique_ptr<CaptureSource>>::failure(grabber.error);
  return Result<std::unique_ptr<CaptureSource>>::success(std::move(*grabber));
}

// CLOCK_MONOTONIC: never steps with the wall clock.
std::int64_t X11PulseSourceFactory::now_us() {
  return av_gettime_relative();
}

}  // namespace platform::media
