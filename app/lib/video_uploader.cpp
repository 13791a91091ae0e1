/*
 * Uploads one video chunk through a ChunkUploadClient on a queue shared by all uploaders, and
 * retries attempts that fail. Each attempt's progress goes to the delegate and is also summed in
 * attempt_bytes_, so a failed attempt can take those bytes back. After a failure the uploader
 * either schedules the next attempt after upload_delay, waits for a reachability notification when
 * the host cannot be reached, or reports fatal failure once kAttempts is reached. Reporting a
 * result ends with killmeself, which drops the chunk and the delegate so that late callbacks and
 * queued attempts do nothing.
 */
#include "app/lib/video_uploader.h"

#include <utility>

#include "app/lib/chunk_upload_client.h"
#include "platform/core/log.h"

namespace quorbly {

using platform::core::system_log;

std::shared_ptr<VideoUploader> VideoUploader::make(std::shared_ptr<VideoChunk> chunk,
                                                   std::shared_ptr<VideoUploaderDelegate> delegate,
                                                   std::shared_ptr<ChunkUploadClient> client) {
  return std::make_shared<VideoUploader>(std::move(chunk), std::move(delegate), std::move(client));
}

VideoUploader::VideoUploader(std::shared_ptr<VideoChunk> chunk,
                             std::shared_ptr<VideoUploaderDelegate> delegate,
                             std::shared_ptr<ChunkUploadClient> client)
    : video_chunk_(std::move(chunk)),
      upload_delegate_(std::move(delegate)),
      client_(std::move(client)),
      chunk_number_(video_chunk_->chunk_number()) {}

// Every uploader shares this queue, which is created on first use.
platform::core::DispatchQueue& VideoUploader::uploading_queue() {
  static platform::core::ConcurrentQueue queue("org.quorbly.uploading_queue");
  return queue;
}

// Attempts 0 and 1 run at once, 2 and 3 wait 10 s, 4 and 5 wait 20 s, and any later attempt waits
// 40 s; with kAttempts at 8, attempt 7 is the last run.
std::chrono::seconds VideoUploader::upload_delay(int attempt) {
  using std::chrono_literals::operator""s;
  if (attempt <= 1) return 0s;
  if (attempt <= 3) return 10s;
  if (attempt <= 5) return 20s;
  return 40s;
}

std::shared_ptr<VideoChunk> VideoUploader::video_chunk() const {
  std::lock_guard lock(mutex_);
  return video_chunk_;
}

std::shared_ptr<VideoUploaderDelegate> VideoUploader::delegate() const {
  std::lock_guard lock(mutex_);
  return upload_delegate_;
}

// An upload in flight holds its uploader until it has reported: the chunk must reach the web
// service, and its progress and end arrive on the upload threads, where no WeakPtr is checked.
void VideoUploader::upload(int attempt) {
  uploading_queue().async([self = shared_from_this(), attempt] {
    auto chunk = self->video_chunk();
    // A null chunk means this uploader has already reported, so an attempt that was still queued
    // does nothing.
    if (!chunk) return;
    {
      std::lock_guard lock(self->mutex_);
      // Each attempt counts its own progress from zero, so a take-back covers only that attempt.
      self->attempt_bytes_ = 0;
    }
    self->client_->upload_video_chunk(
        chunk,
        [self](std::int64_t bytes) {
          // Reports that arrive after the uploader has reported its result are dropped.
          if (auto delegate = self->delegate()) {
            {
              std::lock_guard lock(self->mutex_);
              self->attempt_bytes_ += bytes;
            }
            delegate->uploaded_bytes(bytes);
          }
        },
        [self, attempt, chunk](bool success, const std::string&) {
          auto delegate = self->delegate();
          if (!delegate) return;
          if (success) {
            delegate->video_uploaded(*self, chunk);
            self->killmeself();
            return;
          }
          system_log("Problem uploading " + chunk->to_s());
          std::int64_t sent;
          {
            std::lock_guard lock(self->mutex_);
            sent = std::exchange(self->attempt_bytes_, 0);
          }
          // What this attempt sent will be sent again: progress never counts it twice.
          if (sent > 0) delegate->take_back_uploaded_bytes(sent);
          // For example, if the first run (attempt 0) fails, upload_failed(1) is called and the
          // upload is retried with no delay.
          self->upload_failed(attempt + 1);
        });
  });
}

void VideoUploader::upload_failed(int attempt) {
  if (attempt >= kAttempts) {
    upload_failed_fatally();
    return;
  }
  auto chunk = video_chunk();
  // A timed retry is scheduled only while the host is reachable; otherwise the retry waits for the
  // client's reachability notification.
  if (client_->is_reachable()) {
    const std::chrono::seconds delay = upload_delay(attempt);
    system_log("Will attempt to upload again for the " + std::to_string(attempt) + " time after " +
               std::to_string(delay.count()) + " seconds");
    platform::core::after(delay,
                          [self = shared_from_this(), attempt] { self->upload_delayed(attempt); });
    return;
  }
  system_log("Lost connection with server while uploading " + chunk->to_s() +
             ". Will wait for connection to get back up");
  upload_when_reachable_again(attempt);
}

void VideoUploader::upload_delayed(int attempt) {
  system_log("Uploading delayed now for chunk " + std::to_string(chunk_number_));
  upload(attempt);
}

void VideoUploader::upload_when_reachable_again(int attempt) {
  // The key is always this uploader's chunk number, so repeated waits keep only the latest attempt
  // number.
  waiting_for_upload_[chunk_number_] = attempt;
  // An observer that is already registered will retry the recorded attempt; registering a second
  // one would upload the chunk twice.
  if (reachability_observer_) return;
  // The observer is held by this uploader; the uploader is kept alive while it waits.
  kept_alive_while_waiting_ = shared_from_this();
  reachability_observer_ = platform::core::observe(
      client_->reachability_changed_notification(), [this](const platform::core::Notification&) {
        // Moving the self-reference into a local breaks the ownership cycle and still keeps this
        // object alive until the callback returns, even though the observer that holds this lambda
        // is reset on the next line.
        auto self = std::move(kept_alive_while_waiting_);
        reachability_observer_.reset();
        system_log("Connection re-established for upload");
        auto waiting = std::exchange(waiting_for_upload_, {});
        for (const auto& [number, next_attempt] : waiting) {
          system_log("Will retry upload for chunk number" + std::to_string(number));
          upload(next_attempt);
        }
      });
}

void VideoUploader::upload_failed_fatally() {
  auto chunk = video_chunk();
  system_log("Uploading of " + chunk->to_s() + " failed fatally");
  // With the pending waits cleared, a later reachability change finds nothing to retry after the
  // fatal report.
  waiting_for_upload_.clear();
  if (auto delegate = this->delegate()) delegate->video_upload_failed(*this, chunk);
  killmeself();
}

// Once the chunk and the delegate are dropped, upload() returns early and every progress or result
// callback finds no delegate.
void VideoUploader::killmeself() {
  std::lock_guard lock(mutex_);
  video_chunk_.reset();
  upload_delegate_.reset();
}

}  // namespace quorbly
