#pragma once

#include <string>

#include "platform/media/capture_source_factory.h"

namespace platform::media {

// The sources of a desktop session: the primary monitor of an X11 display and the microphones of
// a PulseAudio server, stamped with the monotonic clock. On a Wayland session the screen comes
// through the desktop portal instead (PortalPulseSourceFactory).
class X11PulseSourceFactory : public CaptureSourceFactory {
 public:
  struct Options {
    std::string display;        // empty: $DISPLAY
    std::string pulse_server;   // empty: the default server
    double scale_factor = 1.0;  // pixels per point
  };

  explicit X11PulseSourceFactory(Options options) : options_(std::move(options)) {}

  Result<Screen> main_screen() override;
  Result<std::unique_ptr<CaptureSource>> open_screen(const Screen& screen, const PixelRect& area,
                                                     const ScreenInput& input) override;
  Result<std::unique_ptr<CaptureSource>> open_microphone(const AudioDevice& device) override;
  std::int64_t now_us() override;

 private:
  Options options_;
};

}  // namespace platform::media
