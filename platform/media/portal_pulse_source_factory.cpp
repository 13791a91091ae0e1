#include "platform/media/portal_pulse_source_factory.h"

namespace platform::media {

Result<std::unique_ptr<CaptureSource>> PortalPulseSourceFactory::open_screen(
    const Screen& screen, const PixelRect& area, const ScreenInput& input) {
  using Outcome = Result<std::unique_ptr<CaptureSource>>;
  if (area.width < 2 || area.height < 2) return Outcome::failure("The area to grab is empty");
  // The pointer is always drawn in where the portal can: the stream shows what the user sees.
  return Outcome::success(std::make_unique<PortalScreenSource>(
      portal_, screen, area, input.frame_rate, [this] { return now_us(); }));
}

}  // namespace platform::media
