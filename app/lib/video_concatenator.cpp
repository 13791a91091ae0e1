/*
 * Joins a screencast's compressed chunks, in chunk order, into its concatenated video: it polls
 * until every chunk has an exportable compressed file, runs the join on the export queue and
 * reports once on the main queue. Timers and queued results are bound weakly, so a destroyed
 * concatenator stops polling and its completion is not called.
 */
#include "app/lib/video_concatenator.h"

#include <algorithm>
#include <utility>

#include "app/models/file_url.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"

namespace quorbly {

using platform::core::bind_weak;
using platform::core::DispatchQueue;
using platform::core::system_log;
using platform::core::trace;

VideoConcatenator::VideoConcatenator(std::shared_ptr<Screencast> screencast,
                                     std::vector<std::shared_ptr<VideoChunk>> chunks,
                                     std::shared_ptr<ChunkJoiner> joiner,
                                     DispatchQueue& export_queue)
    : screencast_(std::move(screencast)),
      chunks_(std::move(chunks)),
      joiner_(std::move(joiner)),
      export_queue_(export_queue) {}

void VideoConcatenator::concatenate_video(Completion completion) {
  // A set completion means a join is under way; finish clears it, so a new request can follow a
  // finished one.
  if (completion_) {
    // A second join would write the same file while the first one does.
    DispatchQueue::main().async(
        bind_weak(weak_factory_.get_weak_ptr(),
                  [completion = std::move(completion)](VideoConcatenator&) { completion(false); }));
    return;
  }
  completion_ = std::move(completion);
  trace("Concatenating " + std::to_string(chunks_.size()) + " video chunks");
  check_readiness(0);
}

std::optional<std::vector<std::string>> VideoConcatenator::exportable_files(
    std::string& error) const {
  auto chunks = chunks_;
  // Sorts a copy, so chunks_ keeps its order; stable_sort leaves equal numbers in their given
  // order.
  std::stable_sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) {
    return a->chunk_number() < b->chunk_number();
  });
  std::vector<std::string> files;
  for (const auto& chunk : chunks) {
    const std::string file = file_path(chunk->compressed_file_url());
    // The first chunk lacking or failing a file stops the scan, leaving its reason in error.
    if (file.empty()) {
      error = chunk->to_s() + " has no compressed file";
      return std::nullopt;
    }
    if (!joiner_->is_exportable(file, error)) return std::nullopt;
    files.push_back(file);
  }
  return files;
}

void VideoConcatenator::check_readiness(int waits) {
  std::string error;
  if (auto files = exportable_files(error)) {
    export_video(std::move(*files));
    return;
  }
  // waits counts from 0, so there are kReadinessWaits + 1 checks in all before giving up.
  if (waits == kReadinessWaits) {
    trace("Giving up on concatenating videos: " + error);
    finish(false);
    return;
  }
  trace("Not all video assets are exportable. Trying again in 1 sec");
  readiness_timer_ = platform::core::Timer::schedule(
      platform::core::seconds(kReadinessWaitSeconds), false,
      [check = bind_weak(weak_factory_.get_weak_ptr(), &VideoConcatenator::check_readiness),
       waits] { check(waits + 1); });
}

void VideoConcatenator::export_video(std::vector<std::string> files) {
  const std::string destination = file_path(screencast_->concatenated_video_url());
  trace("Exporting concatenated video to " + destination);
  auto finished = bind_weak(weak_factory_.get_weak_ptr(), &VideoConcatenator::export_finished);
  // The task captures the joiner and its inputs by value, not this, so it can outlive the
  // concatenator; its result comes back through the weak binding.
  export_queue_.async([joiner = joiner_, files = std::move(files), destination, finished] {
    std::string error;
    bool success = false;
    if (destination.empty()) {
      error = "the screencast has no capture folder";
    } else {
      success = joiner->join(files, destination, error);
    }
    DispatchQueue::main().async([finished, success, error] { finished(success, error); });
  });
}

void VideoConcatenator::export_finished(bool success, const std::string& error) {
  if (!success) {
    trace(error);
    system_log("Failed to concatenate videos");
  }
  finish(success);
}

void VideoConcatenator::finish(bool success) {
  // exchange empties completion_ before the call, so a completion that starts a new concatenation
  // works and later finishes do nothing.
  auto completion = std::exchange(completion_, nullptr);
  if (completion) completion(success);
}

}  // namespace quorbly
