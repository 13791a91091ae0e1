#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/models/screencast.h"

namespace quorbly {

// What a recording needs from the web service (WebAPI in the application, a fake in tests): a new
// screencast to record into, the notice that its recording is done, and the service's host name
// for the failure texts. Callbacks run on the main queue.
class RecordingClient {
 public:
  using ScreencastCallback =
      std::function<void(bool success, std::shared_ptr<Screencast> screencast)>;

  virtual ~RecordingClient() = default;
  virtual void create_recording(ScreencastCallback callback) = 0;
  // May be called from any thread; the reply is not reported.
  virtual void recording_completed(const Screencast& screencast) = 0;
  virtual std::string production_hostname() const = 0;
};

}  // namespace quorbly
