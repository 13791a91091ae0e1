#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/models/video_chunk.h"

namespace quorbly {

// What the chunk uploader needs of the web service: send one compressed chunk, and tell whether
// the service's host is reachable. The application's is the upload client; tests use fakes.
class ChunkUploadClient {
 public:
  using Progress = std::function<void(std::int64_t bytes_sent)>;  // on the delegate queue
  using Completion = std::function<void(bool success, const std::string& error)>;  // main

  virtual ~ChunkUploadClient() = default;
  virtual void upload_video_chunk(const std::shared_ptr<VideoChunk>& chunk, Progress progress,
                                  Completion completion) = 0;
  virtual bool is_reachable() = 0;
  // Has the host looked at again, then calls `then` on the main queue, when is_reachable() gives
  // the fresh answer. A client without a watcher of its own calls it at once.
  virtual void check_reachability(std::function<void()> then) { then(); }
  // The notification posted (on the main queue) when the host's reachability changes.
  virtual std::string reachability_changed_notification() const = 0;
};

}  // namespace quorbly
