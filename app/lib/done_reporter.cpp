#include "app/lib/done_reporter.h"

#include "app/lib/video_uploader.h"
#include "app/models/screencast.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"

namespace quorbly {

using platform::core::system_log;

std::shared_ptr<DoneReporter> DoneReporter::make(std::shared_ptr<Screencast> screencast,
                                                 std::shared_ptr<RecordingClient> web_service,
                                                 std::shared_ptr<ChunkUploadClient> reachability,
                                                 Completion completion) {
  return std::make_shared<DoneReporter>(std::move(screencast), std::move(web_service),
                                        std::move(reachability), std::move(completion));
}

DoneReporter::DoneReporter(std::shared_ptr<Screencast> screencast,
                           std::shared_ptr<RecordingClient> web_service,
                           std::shared_ptr<ChunkUploadClient> reachability, Completion completion)
    : screencast_(std::move(screencast)),
      web_service_(web_service),
      reachability_(reachability),
      completion_(std::move(completion)) {}

// The request in flight holds the reporter until the service has answered.
void DoneReporter::report(int attempt) {
  auto web_service = web_service_.lock();
  if (!web_service) return;  // the application is closing
  web_service->recording_completed(*screencast_,
                                   [self = shared_from_this(), attempt](DoneReportOutcome outcome) {
                                     self->answered(attempt, outcome);
                                   });
}

void DoneReporter::answered(int attempt, DoneReportOutcome outcome) {
  const std::string id = screencast_->id();
  if (outcome != DoneReportOutcome::failed) {
    if (outcome == DoneReportOutcome::gone) {
      system_log("The web service no longer has screencast " + id + ": it is not reported done");
    }
    if (completion_) completion_(outcome);
    return;
  }
  auto reachability = reachability_.lock();
  if (!reachability) return;  // the application is closing
  // The watcher may not have heard yet of what made the report fail.
  reachability->check_reachability(
      [self = shared_from_this(), attempt] { self->report_again(attempt + 1); });
}

void DoneReporter::report_again(int next) {
  const std::string id = screencast_->id();
  auto reachability = reachability_.lock();
  if (!reachability) return;  // the application is closing
  if (!reachability->is_reachable()) {
    system_log("Lost connection with server while reporting screencast " + id +
               " done. Will wait for connection to get back up");
    wait_then_report(next, std::nullopt);
    return;
  }
  // The same growing delays as a chunk upload, without a last attempt: a recording whose chunks
  // are all on the service is worth nothing until it is done there.
  const std::chrono::seconds delay = VideoUploader::upload_delay(next);
  system_log("Will report screencast " + id + " done again after " + std::to_string(delay.count()) +
             " seconds");
  wait_then_report(next, delay);
}

void DoneReporter::wait_then_report(int attempt, std::optional<std::chrono::seconds> delay) {
  auto reachability = reachability_.lock();
  if (!reachability) return;
  // The observer and the timer are held by this reporter; the reporter is kept alive while it
  // waits.
  kept_alive_while_waiting_ = shared_from_this();
  if (delay) {
    backoff_timer_ = platform::core::Timer::schedule(
        *delay, false, [this, attempt] { stop_waiting_and_report(attempt); });
  }
  // A host that comes back is told at once, whatever delay was left: the report waits for the
  // service, never for its own back-off. A host that goes away stops the delay until it is back.
  reachability_observer_ =
      platform::core::observe(reachability->reachability_changed_notification(),
                              [this, attempt](const platform::core::Notification&) {
                                auto watched = reachability_.lock();
                                if (!watched) return;
                                if (watched->is_reachable()) {
                                  stop_waiting_and_report(attempt);
                                } else {
                                  backoff_timer_.invalidate();
                                }
                              });
}

void DoneReporter::stop_waiting_and_report(int attempt) {
  auto self = std::move(kept_alive_while_waiting_);
  backoff_timer_.invalidate();
  reachability_observer_.reset();
  if (self) report(attempt);
}

}  // namespace quorbly
