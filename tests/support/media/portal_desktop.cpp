/*
 * Keeps one Xvfb server and one screen-cast portal per process, each made at kWidth by kHeight on
 * first request. It also builds capture backends bound to that Xvfb display.
 */
#include "tests/support/media/portal_desktop.h"

#include "platform/media/portal_pulse_source_factory.h"

#include <memory>

namespace quorbly::test_support {

namespace {
std::unique_ptr<XvfbServer> xvfb_server;
std::unique_ptr<ScreenCastPortal> screen_cast_portal;
}  // namespace

XvfbServer& PortalDesktop::xvfb() {
  if (!xvfb_server) xvfb_server = std::make_unique<XvfbServer>(kWidth, kHeight);
  return *xvfb_server;
}

ScreenCastPortal& PortalDesktop::portal() {
  if (!screen_cast_portal) screen_cast_portal = std::make_unique<ScreenCastPortal>(kWidth, kHeight);
  return *screen_cast_portal;
}

// The portal is reset before the server; a later call to xvfb() or portal() starts a fresh one.
void PortalDesktop::stop() {
  screen_cast_portal.reset();
  xvfb_server.reset();
}

std::shared_ptr<platform::media::FfmpegCaptureBackend> PortalDesktop::backend(
    const std::string& bus_address, platform::media::PortalScreenSource::Options options) {
  namespace media = platform::media;
  // Any bus address already in options is replaced, and calling xvfb() here starts the server if
  // it is not up.
  options.bus_address = bus_address;
  auto factory = std::make_shared<media::PortalPulseSourceFactory>(
      media::X11PulseSourceFactory::Options{xvfb().display(), "", 1.0}, std::move(options));
  return std::make_shared<media::FfmpegCaptureBackend>(factory, "");
}

}  // namespace quorbly::test_support
