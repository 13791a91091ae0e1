#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/chunk_joiner.h"
#include "app/models/video_chunk.h"
#include "platform/core/dispatch.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"

namespace quorbly {

class Screencast;

// Joins the compressed chunk files of one screencast, in chunk-number order, into the one file at
// the screencast's concatenated video address, without re-encoding. Used on the main thread.
class VideoConcatenator {
 public:
  using Completion = std::function<void(bool success)>;

  // How often, and how far apart, the chunk files are looked at again while some are not ready.
  static constexpr int kReadinessWaits = 10;
  static constexpr double kReadinessWaitSeconds = 1.0;

  // The join itself runs on `export_queue`.
  VideoConcatenator(
      std::shared_ptr<Screencast> screencast, std::vector<std::shared_ptr<VideoChunk>> chunks,
      std::shared_ptr<ChunkJoiner> joiner,
      platform::core::DispatchQueue& export_queue = platform::core::DispatchQueue::global());
  VideoConcatenator(const VideoConcatenator&) = delete;
  VideoConcatenator& operator=(const VideoConcatenator&) = delete;

  // Waits (on the main loop's timers) until every chunk's compressed file can be joined, then
  // joins them away from the main thread. Calls back once, on the main thread, with whether the
  // whole file was written. One join at a time: a call while one runs is answered no. Nothing is
  // called back once this object is gone.
  void concatenate_video(Completion completion);

 private:
  // The compressed files in chunk-number order, or none while one of them cannot be joined yet
  // (the reason of the first such in `error`).
  std::optional<std::vector<std::string>> exportable_files(std::string& error) const;
  void check_readiness(int waits);
  void export_video(std::vector<std::string> files);
  void export_finished(bool success, const std::string& error);
  void finish(bool success);

  std::shared_ptr<Screencast> screencast_;
  std::vector<std::shared_ptr<VideoChunk>> chunks_;
  std::shared_ptr<ChunkJoiner> joiner_;
  platform::core::DispatchQueue& export_queue_;
  Completion completion_;
  platform::core::Timer readiness_timer_;
  platform::core::WeakPtrFactory<VideoConcatenator> weak_factory_{this};
};

}  // namespace quorbly
