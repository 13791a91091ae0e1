// The chunk uploader's client in the application: the upload client of the web service.
#include "app/api/upload_api.h"
#include "app/lib/chunk_upload_client.h"
#include "platform/net/reachability.h"

namespace quorbly {

namespace {

class UploadApiClient final : public ChunkUploadClient {
 public:
  void upload_video_chunk(const std::shared_ptr<VideoChunk>& chunk, Progress progress,
                          Completion completion) override {
    UploadAPI::instance().upload_video_chunk(
        chunk, std::move(progress), [completion = std::move(completion)](bool success) {
          completion(success, success ? "" : "the upload did not succeed");
        });
  }
  bool is_reachable() override { return UploadAPI::instance().is_reachable(); }
  std::string reachability_changed_notification() const override {
    return platform::net::kReachabilityChangedNotification;
  }
};

}  // namespace

std::shared_ptr<ChunkUploadClient> make_upload_api_client() {
  return std::make_shared<UploadApiClient>();
}

}  // namespace quorbly
