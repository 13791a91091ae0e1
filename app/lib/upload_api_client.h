#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/lib/chunk_upload_client.h"

namespace quorbly {

class UploadAPI;
class UserSession;

// The chunk uploader's client in the application: the upload client of the web service, made at
// the first upload (with it the watcher of the service's host that the uploads follow).
class UploadApiClient final : public ChunkUploadClient {
 public:
  explicit UploadApiClient(const UserSession& session);
  ~UploadApiClient() override;
  UploadApiClient(const UploadApiClient&) = delete;
  UploadApiClient& operator=(const UploadApiClient&) = delete;

  void upload_video_chunk(const std::shared_ptr<VideoChunk>& chunk, Progress progress,
                          Completion completion) override;
  bool is_reachable() override;
  void check_reachability(std::function<void()> then) override;
  std::string reachability_changed_notification() const override;

 private:
  // Any thread: the uploads run on the upload queue.
  UploadAPI& api();

  const UserSession& session_;
  std::once_flag made_;
  std::unique_ptr<UploadAPI> api_;
};

}  // namespace quorbly
