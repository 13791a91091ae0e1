#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/api/recording_client.h"
#include "app/lib/chunk_upload_client.h"
#include "platform/core/notification_center.h"

namespace quorbly {

// Tells the web service that a recording is done, again and again until the service has taken
// it: after each failure the host is looked at again, then the report is sent after the chunk
// uploads' growing delays while the host is reachable, at the next reachability change while it
// is not. Until then the screencast is not done on the service and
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
  void report_when_reachable_again(int attempt);

  std::shared_ptr<Screencast> screencast_;
  std::weak_ptr<RecordingClient> web_service_;
  std::weak_ptr<ChunkUploadClient> reachability_;
  Completion completion_;
  platform::core::NotificationObserver reachability_observer_;
  std::shared_ptr<DoneReporter> kept_alive_while_waiting_;
};

}  // namespace quorbly
