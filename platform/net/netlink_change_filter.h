#pragma once

#include <linux/netlink.h>

#include <set>
#include <string>

namespace platform::net {

// Tells the routing socket's messages that change the network from those that only refresh it:
// a DHCP lease renewed or a router advertisement heard re-announces an address that is already
// there (with new lifetimes), which is no reason to look at the network again.
class NetlinkChangeFilter {
 public:
  // Whether the message changes the network. Every message but an address's counts as a change.
  bool is_change(const nlmsghdr& message);

 private:
  std::set<std::string> addresses_;  // the addresses announced so far, by link and prefix
};

}  // namespace platform::net
