#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/camera_feed.h"
#include "platform/media/capture_backend.h"
#include "platform/media/media_result.h"

namespace platform::media {

// What the capture needs to know of the desktop it runs on.
struct DesktopCaptureSettings {
  double pixels_per_point = 1.0;
  // The token of the last screen cast the desktop portal may restore without asking the user
  // again, and where a new one is kept (Wayland sessions only).
  std::function<std::string()> restore_token;
  std::function<void(const std::string&)> keep_restore_token;
};

// Everything the application asks of the media layer, behind one interface. FFmpeg, x264,
// PulseAudio and PipeWire come with some hundred and fifty shared libraries; the application
// reaches them only through here, so that they can be loaded when a recording first needs them
// (MediaModuleLoader) rather than at every launch. Tests use the media layer linked in
// (LinkedMediaModule). Every operation may be called from any thread.
class MediaModule {
 public:
  virtual ~MediaModule() = default;

  // The screen and microphone capture of this desktop session: the X11 screen, or the desktop
  // portal's screen cast on Wayland.
  virtual std::shared_ptr<CaptureBackend> make_capture_backend(DesktopCaptureSettings settings) = 0;
  // A Video4Linux camera by its device node; the first camera when `device` is empty.
  virtual std::unique_ptr<CameraFeed> open_camera(const std::string& device) = 0;
  // Whether a recorded movie holds at least one readable picture.
  virtual Status has_picture(const std::filesystem::path& movie) = 0;
  // Writes the shared form of a recorded chunk (720p H.264 and AAC, fast start) to `destination`,
  // unless the export made while it was recorded already holds the whole chunk there.
  virtual Status export_chunk(const std::filesystem::path& source,
                              const std::filesystem::path& destination) = 0;
  // Joins movies of one format into one, without re-encoding, with fast start.
  virtual Status join(const std::vector<std::filesystem::path>& parts,
                      const std::filesystem::path& destination) = 0;
};

}  // namespace platform::media
