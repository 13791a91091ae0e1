#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/api/recording_client.h"
#include "app/lib/chunk_upload_client.h"
#include "platform/core/notification_center.h"
#include "platform/core/timer.h"

namespace quorbly {

// Tells the web service that a recording is done, again and again until the service has taken
// it: after each failure the host is looked at again, then the report is sent after the chunk
// uploads' growing delays while the host is reachable, and at once whenever the host comes back
// (also during a delay). Until then the screencast is not done on the service and
// nothing of it may be lost, so the reporter keeps itself alive until it has its answer. The
// clients it reports through belong to the application: it holds them weakly, so that a request
// still in flight at exit never ends them off the main thread; the recording's journal then has
// the report sent at the next start.
class DoneReporter : public std::enable_shared_from_this<DoneReporter> {
 public:
  // Acknowledged, or gone (the service no longer has the screencast); on the main thread.
  using Completion = std::function<void(DoneReportOutcome outcome)>;

  // `reachability` answers whether the host is reachable and names its change notification.
  static std::shared_ptr<DoneReporter> make(std::shared_ptr<Screencast> screencast,
                                            std::shared_ptr<RecordingClient> web_service,
                                            std::shared_ptr<ChunkUploadClient> reachability,
                                            Completion completion);
  DoneReporter(std::shared_ptr<Screencast> screencast, std::shared_ptr<RecordingClient> web_service,
               std::shared_ptr<ChunkUploadClient> reachability, Completion completion);

  void report(int attempt = 0);

 private:
  void answered(int attempt, DoneReportOutcome outcome);
  void report_again(int attempt);
  // Reports once the delay has passed (none: never by itself) or at once when the host comes back.
  void wait_then_report(int attempt, std::optional<std::chrono::seconds> delay);
  void stop_waiting_and_report(int attempt);

  std::shared_ptr<Screencast> screencast_;
  std::weak_ptr<RecordingClient> web_service_;
  std::weak_ptr<ChunkUploadClient> reachability_;
  Completion completion_;
  platform::core::NotificationObserver reachability_observer_;
  platform::core::Timer backoff_timer_;
  std::shared_ptr<DoneReporter> kept_alive_while_waiting_;
};

}  // namespace quorbly
