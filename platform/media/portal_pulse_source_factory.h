#pragma once

#include "platform/media/portal_screen_source.h"
#include "platform/media/x11_pulse_source_factory.h"

namespace platform::media {

// The sources of a Wayland session: the monitor the user shares through the desktop portal, cut
// to the area chosen on the main screen (as XWayland shows it), and the microphones of a
// PulseAudio server. Never falls back to reading the screen through X11, which shows only X11
// windows there.
class PortalPulseSourceFactory final : public X11PulseSourceFactory {
 public:
  PortalPulseSourceFactory(X11PulseSourceFactory::Options options,
                           PortalScreenSource::Options portal)
      : X11PulseSourceFactory(std::move(options)), portal_(std::move(portal)) {}

  Result<std::unique_ptr<CaptureSource>> open_screen(const Screen& screen, const PixelRect& area,
                                                     const ScreenInput& input) override;

 private:
  PortalScreenSource::Options portal_;
};

}  // namespace platform::media
