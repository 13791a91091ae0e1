#include "platform/media/capture_backend.h"

#include <mutex>

#include "platform/core/log.h"

namespace platform::media {

namespace {

constexpr const char* kNotInstalled = "No capture backend is installed";

// What a session of no backend does: every input and output is refused, nothing runs.
class MissingCaptureSession final : public CaptureSession {
 public:
  explicit MissingCaptureSession(std::string reason) : reason_(std::move(reason)) {}
  Status add_screen_input(const ScreenInput&) override { return Status::failure(reason_); }
  Status add_audio_input(const AudioDevice&) override { return Status::failure(reason_); }
  Status add_movie_file_output(std::weak_ptr<FileOutputDelegate>, const VideoSettings&) override {
    return Status::failure(reason_);
  }
  std::string output_settings_description() const override { return {}; }
  void start_running() override {}
  void stop_running() override {}
  bool is_running() const override { return false; }
  void start_recording(const std::filesystem::path&) override {}
  void stop_recording() override {}
  void pause_recording() override {}
  void resume_recording() override {}
  bool is_recording() const override { return false; }
  bool is_paused() const override { return false; }
  // An empty duration, since nothing is ever recorded.
  RecordedDuration recorded_duration() const override { return {}; }

 private:
  const std::string reason_;
};

// Stands in for a backend that is not there: there is no screen and no device.
class MissingCaptureBackend final : public CaptureBackend {
 public:
  explicit MissingCaptureBackend(std::string reason) : reason_(std::move(reason)) {}
  Result<Screen> main_screen() override { return failure<Screen>(); }
  Result<std::vector<AudioDevice>> audio_devices() override {
    return failure<std::vector<AudioDevice>>();
  }
  Result<std::vector<VideoDevice>> video_devices() override {
    return failure<std::vector<VideoDevice>>();
  }
  std::unique_ptr<CaptureSession> make_session() override {
    // The reason is logged once for each session made, and the session repeats it on every input
    // it refuses.
    core::system_log(reason_);
    return std::make_unique<MissingCaptureSession>(reason_);
  }

 private:
  // The three queries share this helper, so each one logs and fails the same way.
  template <class T>
  Result<T> failure() const {
    core::system_log(reason_);
    return Result<T>::failure(reason_);
  }

  const std::string reason_;
};

// This mutex guards shared_backend; both shared() and set_shared() take it.
std::mutex shared_mutex;
std::shared_ptr<CaptureBackend> shared_backend;

}  // namespace

std::optional<AudioDevice> CaptureBackend::default_audio_device() {
  // The devices are listed afresh on each call; a failed listing and a list with no default both
  // give none.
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
  // The first match wins, so duplicate ids give the first one in the system's order.
  for (const auto& device : *devices) {
    if (device.unique_id == unique_id) return device;
  }
  return std::nullopt;
}

std::shared_ptr<CaptureBackend> CaptureBackend::shared() {
  std::lock_guard lock(shared_mutex);
  if (!shared_backend) shared_backend = missing(kNotInstalled);
  // A shared copy is returned, so a backend replaced by set_shared stays alive while a caller
  // still holds it.
  return shared_backend;
}

std::shared_ptr<CaptureBackend> CaptureBackend::missing(std::string reason) {
  return std::make_shared<MissingCaptureBackend>(std::move(reason));
}

void CaptureBackend::set_shared(std::shared_ptr<CaptureBackend> backend) {
  std::lock_guard lock(shared_mutex);
  shared_backend = std::move(backend);
}

}  // namespace platform::media
