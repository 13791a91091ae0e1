/*
 * Builds a key for each address message from link index, family, prefix length and address bytes.
 * It keeps the set of announced keys, so a repeated announcement of the same address is no change,
 * while a removal always is.
 */
#include "platform/net/netlink_change_filter.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

namespace platform::net {

bool NetlinkChangeFilter::is_change(const nlmsghdr& message) {
  const bool added = message.nlmsg_type == RTM_NEWADDR;
  if (!added && message.nlmsg_type != RTM_DELADDR) return true;
  // A message too short to hold an ifaddrmsg is not parsed and counts as a change.
  if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return true;
  const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
  std::string key(reinterpret_cast<const char*>(&address->ifa_index), sizeof address->ifa_index);
  key += static_cast<char>(address->ifa_family);
  key += static_cast<char>(address->ifa_prefixlen);
  int length = static_cast<int>(IFA_PAYLOAD(&message));
  for (const rtattr* attribute = IFA_RTA(address); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == IFA_ADDRESS || attribute->rta_type == IFA_LOCAL) {
      key += static_cast<char>(attribute->rta_type);
      key.append(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute));
    }
  }
  if (!added) {
    addresses_.erase(key);
    return true;
  }
  // insert's second is false when the key was already present, so a renewed lease or re-heard
  // advertisement reports no change.
  return addresses_.insert(key).second;
}

}  // namespace platform::net
