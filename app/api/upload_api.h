#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "app/api/web_api.h"
#include "app/models/video_chunk.h"
#include "platform/core/dispatch.h"
#include "platform/core/semaphore.h"
#include "platform/net/http_client.h"

namespace quorbly {

// Sends compressed chunk files to the web service: one multipart POST per chunk, at most two at
// a time in the whole application. Its construction is the web service client's, so it has a
// watcher of the service's host of its own.
class UploadAPI : public WebAPI {
 public:
  // Bytes sent for this upload since its previous report; runs on the HTTP client's delegate
  // queue.
  using ProgressCallback = std::function<void(std::int64_t sent)>;
  // Runs once, on the main queue.
  using CompletionCallback = std::function<void(bool success)>;

  // Tests give uploads small time limits.
  explicit UploadAPI(const UserSession& session, platform::net::UploadLimits limits = {})
      : WebAPI(session), limits_(limits) {}

  // Returns once the upload has started; while two uploads run it first waits, blocking the
  // calling thread (the upload queue), for one of them to end. The file is streamed from disk
  // while it is sent, so a waiting upload holds none of it in memory.
  void upload_video_chunk(const std::shared_ptr<VideoChunk>& chunk, ProgressCallback progress,
                          CompletionCallback completion);

  platform::core::Semaphore& semaphore();
  std::shared_ptr<platform::net::HttpClient> session_manager();

  static constexpr int kSimultaneousUploads = 2;

 private:
  // The headers of one upload, made anew for each so that a sign-in or sign-out is seen at once.
  platform::net::HeaderList serializer() const;

  platform::net::UploadLimits limits_;
  std::once_flag semaphore_once_;
  std::shared_ptr<platform::core::Semaphore> semaphore_;
  std::once_flag session_once_;
  std::shared_ptr<platform::net::HttpClient> session_manager_;
};

}  // namespace quorbly
