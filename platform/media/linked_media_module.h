#pragma once

#include "platform/media/media_module.h"

namespace platform::media {

// The media layer linked into the program that uses it: what the loaded module serves, and what
// tests and benchmarks call directly.
class LinkedMediaModule final : public MediaModule {
 public:
  std::shared_ptr<CaptureBackend> make_capture_backend(DesktopCaptureSettings settings) override;
  std::unique_ptr<CameraFeed> open_camera(const std::string& device) override;
  Status has_picture(const std::filesystem::path& movie) override;
  Status export_chunk(const std::filesystem::path& source,
                      const std::filesystem::path& destination) override;
  Status join(const std::vector<std::filesystem::path>& parts,
              const std::filesystem::path& destination) override;
};

}  // namespace platform::media
