#include "platform/media/capture_backend.h"

#include <mutex>

#include "platform/media/ffmpeg_capture_backend.h"

namespace platform::media {

namespace {
std::mutex shared_mutex;
std::shared_ptr<CaptureBackend> shared_backend;
}  // namespace

std::optional<AudioDevice> CaptureBackend::default_audio_device() {
  auto devices = audio_devices();
  if (!devices) return std::nullopt;
  for (const auto& device : *devices) {
    if (device.is_default) return device;
  }
  return std::nullopt;
}

std::optional<AudioDevice> CaptureBackend::audio_device_with_unique_id(
    const std::string& unique_id) {
  auto devices = audio_devices();
  if (!devices) return std::nullopt;
  for (const auto& device : *devices) {
    if (device.unique_id == unique_id) return device;
  }
  return std::nullopt;
}

std::shared_ptr<CaptureBackend> CaptureBackend::shared() {
  std::lock_guard lock(shared_mutex);
  if (!shared_backend) shared_backend = std::make_shared<FfmpegCaptureBackend>();
  return shared_backend;
}

void CaptureBackend::set_shared(std::shared_ptr<CaptureBackend> backend) {
  std::lock_guard lock(shared_mutex);
  shared_backend = std::move(backend);
}

}  // namespace platform::media
