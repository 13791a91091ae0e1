#include "platform/media/linked_media_module.h"

#include "platform/media/camera_source.h"
#include "platform/media/desktop_session.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/live_export.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "platform/media/movie_joiner.h"
#include "platform/media/portal_pulse_source_factory.h"

namespace platform::media {

namespace {

// The session decides the road to the screen: a Wayland session shows X11 clients only the other
// X11 windows, so its screen is shared through the desktop portal, never grabbed through XWayland.
std::shared_ptr<CaptureSourceFactory> screen_sources(DesktopCaptureSettings settings) {
  X11PulseSourceFactory::Options options{"", "", settings.pixels_per_point};
  if (!DesktopSession::current_is_wayland()) {
    return std::make_shared<X11PulseSourceFactory>(options);
  }
  PortalScreenSource::Options portal;
  portal.restore_token = std::move(settings.restore_token);
  portal.keep_restore_token = std::move(settings.keep_restore_token);
  return std::make_shared<PortalPulseSourceFactory>(options, portal);
}

}  // namespace

std::shared_ptr<CaptureBackend> LinkedMediaModule::make_capture_backend(
    DesktopCaptureSettings settings) {
  return std::make_shared<FfmpegCaptureBackend>(screen_sources(std::move(settings)), "");
}

std::unique_ptr<CameraFeed> LinkedMediaModule::open_camera(const std::string& device) {
  return CameraSource::video4linux(device);
}

Status LinkedMediaModule::has_picture(const std::filesystem::path& movie) {
  return MediaProbe::has_picture(movie);
}

Status LinkedMediaModule::export_chunk(const std::filesystem::path& source,
                                       const std::filesystem::path& destination) {
  // The chunk was most likely exported while it was recorded: once that export has ended, a file
  // that holds the whole chunk is the export. Anything else is exported again over it.
  LiveExport::wait_until_settled(destination);
  if (MovieExporter::check_export(source, destination)) return Status::success();
  return MovieExporter::export_movie(source, destination);
}

Status LinkedMediaModule::join(const std::vector<std::filesystem::path>& parts,
                               const std::filesystem::path& destination) {
  return MovieJoiner::join(parts, destination);
}

}  // namespace platform::media
