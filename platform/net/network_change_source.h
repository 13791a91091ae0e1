#pragma once

#include <functional>

namespace platform::net {

// Tells when the machine's network changes: a link goes up or down, an address or a route comes
// or goes. The system's watcher is NetlinkRouteMonitor; tests report changes themselves.
class NetworkChangeSource {
 public:
  // Called once for a burst of changes, on a thread of the source's own.
  using Handler = std::function<void()>;

  virtual ~NetworkChangeSource() = default;
  // Reports changes to `handler` until stopped. A source that cannot watch reports nothing.
  virtual void start(Handler handler) = 0;
  // Returns once the handler can no longer be called.
  virtual void stop() = 0;
};

}  // namespace platform::net
