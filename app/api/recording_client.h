#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorbly {

class Screencast;

// How the web service took the notice that a recording is done.
enum class DoneReportOutcome {
  acknowledged,  // the screencast is done on the service
  failed,        // no answer, or an answer that may change: worth sending again
  gone,          // the service no longer has the screencast (deleted there): never done
};

// What a recording needs from the web service (WebAPI in the application, a fake in tests): a new
// screencast to record into (deleted again when the recording never starts), the notice that its
// recording is done, and the service's host name for the failure texts. Callbacks run on the main
// queue.
class RecordingClient {
 public:
  using ScreencastCallback =
      std::function<void(bool success, std::shared_ptr<Screencast> screencast)>;
  using DoneReportCallback = std::function<void(DoneReportOutcome outcome)>;
  using DoneCallback = std::function<void(bool success)>;

  virtual ~RecordingClient() = default;
  virtual void create_recording(ScreencastCallback callback) = 0;
  // May be called from any thread; the outcome comes on the main queue.
  virtual void recording_completed(const Screencast& screencast, DoneReportCallback callback) = 0;
  // Deletes a screencast that holds nothing (a recording that never started).
  virtual void delete_screencast(const std::string& id, DoneCallback callback) = 0;
  virtual std::string production_hostname() const = 0;
};

}  // namespace quorbly
