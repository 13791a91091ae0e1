/*
 * Carries out every MediaModule operation through a module loaded by core::LoadableModule on the
 * first call that needs it. A load failure becomes Status::failure with the loader's reason, or a
 * null camera. The capture backend is deferred: DeferredCaptureBackend keeps a reference to the
 * loader and the settings, and loads the module only when first asked for a screen, a device or a
 * session. The loader must outlive every backend it hands out.
 */
#include "platform/media/media_module_loader.h"

#include <mutex>

namespace platform::media {

namespace {

// Stands for the real backend until something asks the capture for a screen, a device or a
// session: only then is the module loaded and the backend made.
class DeferredCaptureBackend final : public CaptureBackend {
 public:
  // Only stores the loader and the settings; nothing is loaded here.
  DeferredCaptureBackend(MediaModuleLoader& loader, DesktopCaptureSettings settings)
      : loader_(loader), settings_(std::move(settings)) {}

  Result<Screen> main_screen() override { return backend()->main_screen(); }
  Result<std::vector<AudioDevice>> audio_devices() override { return backend()->audio_devices(); }
  Result<std::vector<VideoDevice>> video_devices() override { return backend()->video_devices(); }
  std::unique_ptr<CaptureSession> make_session() override { return backend()->make_session(); }
  std::unique_ptr<AudioDeviceWatch> watch_audio_devices(std::function<void()> changed) override {
    return backend()->watch_audio_devices(std::move(changed));
  }

 private:
  // The first call, under mutex_, loads the module and makes the real backend, or
  // CaptureBackend::missing(error) when loading fails; either result is cached, so a failed load
  // is not retried by this backend. Concurrent first callers wait on the lock, so only one backend
  // is ever made.
  std::shared_ptr<CaptureBackend> backend() {
    std::lock_guard lock(mutex_);
    if (!backend_) {
      std::string error;
      MediaModule* module = loader_.loaded(error);
      backend_ = module ? module->make_capture_backend(settings_) : CaptureBackend::missing(error);
    }
    // A copy of the shared pointer, so the backend stays alive for the call even without the lock.
    return backend_;
  }

  MediaModuleLoader& loader_;
  const DesktopCaptureSettings settings_;
  std::mutex mutex_;  // guards backend_
  std::shared_ptr<CaptureBackend> backend_;
};

}  // namespace

MediaModuleLoader::MediaModuleLoader(std::vector<std::filesystem::path> candidates)
    : module_("The recording library", kFileName, std::move(candidates), kEntryName) {}

std::vector<std::filesystem::path> MediaModuleLoader::places_for(
    const std::filesystem::path& executable) {
  return core::LoadableModule::places_for(executable, kFileName);
}

std::shared_ptr<CaptureBackend> MediaModuleLoader::make_capture_backend(
    DesktopCaptureSettings settings) {
  return std::make_shared<DeferredCaptureBackend>(*this, std::move(settings));
}

std::unique_ptr<CameraFeed> MediaModuleLoader::open_camera(const std::string& device) {
  std::string error;
  MediaModule* module = loaded(error);
  // The load error is dropped; the caller only sees null.
  return module ? module->open_camera(device) : nullptr;
}

Status MediaModuleLoader::has_picture(const std::filesystem::path& movie) {
  std::string error;
  MediaModule* module = loaded(error);
  return module ? module->has_picture(movie) : Status::failure(error);
}

Status MediaModuleLoader::export_chunk(const std::filesystem::path& source,
                                       const std::filesystem::path& destination) {
  std::string error;
  MediaModule* module = loaded(error);
  return module ? module->export_chunk(source, destination) : Status::failure(error);
}

Status MediaModuleLoader::join(const std::vector<std::filesystem::path>& parts,
                               const std::filesystem::path& destination) {
  std::string error;
  MediaModule* module = loaded(error);
  return module ? module->join(parts, destination) : Status::failure(error);
}

}  // namespace platform::media
