#pragma once

#include <memory>
#include <string>

#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/portal_screen_source.h"
#include "tests/support/screen_cast_portal.h"
#include "tests/support/xvfb_server.h"

namespace quorbly::test_support {

// What the capture tests of a Wayland desktop need, started once per test process when a test
// first asks and stopped by stop(): the main screen as XWayland shows it (Xvfb) and the
// screen-cast portal sharing a monitor of the same size.
class PortalDesktop {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 360;

  static XvfbServer& xvfb();
  static ScreenCastPortal& portal();
  // From the suite's TearDownTestSuite.
  static void stop();

  // The capture backend a Wayland session gets, its portal on the bus at `bus_address`.
  static std::shared_ptr<platform::media::FfmpegCaptureBackend> backend(
      const std::string& bus_address, platform::media::PortalScreenSource::Options options);
};

}  // namespace quorbly::test_support
