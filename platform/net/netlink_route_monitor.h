#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "platform/net/file_descriptor.h"
#include "platform/net/netlink_change_filter.h"
#include "platform/net/network_change_source.h"

namespace platform::net {

// Watches the kernel's routing tables through a NETLINK_ROUTE socket subscribed to link, address
// and IPv4 route changes. A thread of its own sleeps on the socket until the kernel reports
// something, so a quiet network costs nothing; the messages that arrived together are reported as
// one change, and an address that is only refreshed (a lease renewed) is none.
class NetlinkRouteMonitor final : public NetworkChangeSource {
 public:
  NetlinkRouteMonitor();
  ~NetlinkRouteMonitor() override;
  NetlinkRouteMonitor(const NetlinkRouteMonitor&) = delete;
  NetlinkRouteMonitor& operator=(const NetlinkRouteMonitor&) = delete;

  void start(Handler handler) override;
  void stop() override;

  // Why the socket could not be opened; empty when it is open.
  const std::string& error() const { return error_; }

 private:
  void run(const Handler& handler);
  // Reads every message waiting on the socket; `changed` is set if one changes the network.
  // False when the socket has failed for good.
  bool drain(bool& changed);

  FileDescriptor socket_;
  FileDescriptor wake_;         // an eventfd that ends the thread
  NetlinkChangeFilter filter_;  // the thread's own
  std::string error_;
  std::mutex mutex_;  // guards the thread's start and stop
  std::thread thread_;
};

}  // namespace platform::net
