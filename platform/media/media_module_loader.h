#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/loadable_module.h"
#include "platform/media/media_module.h"

namespace platform::media {

// The media layer in its own module, loaded with dlopen on the first call that needs it and kept
// loaded for the rest of the run. Until then the application holds none of FFmpeg, x264,
// PulseAudio or PipeWire. A module that cannot be loaded makes every operation fail with the
// reason; the capture backend then offers no screen and sessions that refuse every input.
//
// The program that loads the module exports the platform core to it (`quorbly_loads_module` in
// CMake): the module uses the program's copy.
class MediaModuleLoader final : public MediaModule {
 public:
  // The module's file name, and the name of its entry function.
  static constexpr const char* kFileName = "libquorbly_media.so";
  static constexpr const char* kEntryName = "quorbly_media_module";

  // The places tried in turn: the first file that exists is loaded.
  explicit MediaModuleLoader(std::vector<std::filesystem::path> candidates);
  // Where the module of the program at `executable` is (LoadableModule::places_for).
  static std::vector<std::filesystem::path> places_for(const std::filesystem::path& executable);

  // A backend that loads the module when it is first asked for a screen, a device or a session.
  // The loader outlives it.
  std::shared_ptr<CaptureBackend> make_capture_backend(DesktopCaptureSettings settings) override;
  std::unique_ptr<CameraFeed> open_camera(const std::string& device) override;
  Status has_picture(const std::filesystem::path& movie) override;
  Status export_chunk(const std::filesystem::path& source,
                      const std::filesystem::path& destination) override;
  Status join(const std::vector<std::filesystem::path>& parts,
              const std::filesystem::path& destination) override;

  // The module, loaded at the first call; null with the reason in `error` when it cannot be.
  MediaModule* loaded(std::string& error) { return module_.get<MediaModule>(error); }

 private:
  core::LoadableModule module_;
};

}  // namespace platform::media
