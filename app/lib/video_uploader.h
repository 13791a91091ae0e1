#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "app/models/video_chunk.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"

namespace quorbly {

class ChunkUploadClient;
class VideoUploader;

// Hears an upload's progress (on the HTTP client's delegate queue) and its end (main thread).
class VideoUploaderDelegate {
 public:
  virtual ~VideoUploaderDelegate() = default;
  virtual void uploaded_bytes(std::int64_t bytes) = 0;
  // Bytes reported by an attempt that then failed: they will be sent again.
  virtual void take_back_uploaded_bytes(std::int64_t bytes) = 0;
  virtual void video_uploaded(VideoUploader& uploader,
                              const std::shared_ptr<VideoChunk>& chunk) = 0;
  virtual void video_upload_failed(VideoUploader& uploader,
                                   const std::shared_ptr<VideoChunk>& chunk) = 0;
};

// Uploads one compressed chunk: up to 8 runs, retried after a growing delay while the host is
// reachable, or at the next reachability change while it is not. Keeps itself alive until it
// has reported.
class VideoUploader : public std::enable_shared_from_this<VideoUploader> {
 public:
  static constexpr int kAttempts = 8;

  static std::shared_ptr<VideoUploader> make(std::shared_ptr<VideoChunk> chunk,
                                             std::shared_ptr<VideoUploaderDelegate> delegate,
                                             std::shared_ptr<ChunkUploadClient> client);
  VideoUploader(std::shared_ptr<VideoChunk> chunk, std::shared_ptr<VideoUploaderDelegate> delegate,
                std::shared_ptr<ChunkUploadClient> client);

  void upload(int attempt = 0);
  std::shared_ptr<VideoChunk> video_chunk() const;

  // How long to wait before running the given attempt again.
  static std::chrono::seconds upload_delay(int attempt);
  static platform::core::DispatchQueue& uploading_queue();

 private:
  void upload_failed(int attempt);
  void upload_delayed(int attempt);
  void upload_when_reachable_again(int attempt);
  void upload_failed_fatally();
  void killmeself();
  std::shared_ptr<VideoUploaderDelegate> delegate() const;

  mutable std::mutex mutex_;  // the chunk and the delegate are dropped on main, read elsewhere
  std::shared_ptr<VideoChunk> video_chunk_;
  std::shared_ptr<VideoUploaderDelegate> upload_delegate_;
  std::shared_ptr<ChunkUploadClient> client_;  // the one client for every attempt
  int chunk_number_;
  std::int64_t attempt_bytes_ = 0;  // sent by the attempt under way
  std::map<int, int> waiting_for_upload_;
  platform::core::NotificationObserver reachability_observer_;
  std::shared_ptr<VideoUploader> kept_alive_while_waiting_;
};

}  // namespace quorbly
