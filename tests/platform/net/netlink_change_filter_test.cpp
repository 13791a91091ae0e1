#include "platform/net/netlink_change_filter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <vector>

namespace platform::net {
namespace {

// A routing message as the kernel sends it, built in an aligned buffer.
class Message {
 public:
  // An address announced (RTM_NEWADDR) or taken away (RTM_DELADDR) on a link.
  static Message address(int type, int link, const char* ipv4, int prefix = 24) {
    Message made(type, sizeof(ifaddrmsg));
    auto* info = static_cast<ifaddrmsg*>(NLMSG_DATA(made.header()));
    info->ifa_family = AF_INET;
    info->ifa_prefixlen = static_cast<unsigned char>(prefix);
    info->ifa_index = static_cast<unsigned>(link);
    in_addr value{};
    ::inet_pton(AF_INET, ipv4, &value);
    made.add_attribute(IFA_ADDRESS, &value, sizeof value);
    made.add_attribute(IFA_LOCAL, &value, sizeof value);
    // Lifetimes differ from one announcement to the next; they make no difference.
    ifa_cacheinfo lifetimes{};
    lifetimes.ifa_valid = static_cast<unsigned>(3600 + link + prefix);
    made.add_attribute(IFA_CACHEINFO, &lifetimes, sizeof lifetimes);
    return made;
  }
  // A message of another kind (a link's or a route's), its body left empty.
  static Message other(int type) { return Message(type, sizeof(ifinfomsg)); }

  const nlmsghdr& get() const { return buffer_.front(); }

 private:
  Message(int type, size_t body) : buffer_(NLMSG_SPACE(body) / sizeof(nlmsghdr) + 64) {
    header()->nlmsg_len = static_cast<unsigned>(NLMSG_LENGTH(body));
    header()->nlmsg_type = static_cast<unsigned short>(type);
  }
  nlmsghdr* header() { return buffer_.data(); }
  void add_attribute(unsigned short type, const void* data, size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(header()) +
                                                NLMSG_ALIGN(header()->nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    header()->nlmsg_len =
        static_cast<unsigned>(NLMSG_ALIGN(header()->nlmsg_len) + RTA_ALIGN(attribute->rta_len));
  }

  std::vector<nlmsghdr> buffer_;  // room for the header, its body and a few attributes
};

TEST(NetlinkChangeFilterTest, AnAddressRefreshedIsNoChangeButEveryOtherMessageIs) {
  NetlinkChangeFilter filter;
  const struct {
    const char* what;
    Message message;
    bool change;
  } cases[] = {
      {"an address comes", Message::address(RTM_NEWADDR, 2, "192.168.1.20"), true},
      {"the same, its lease renewed", Message::address(RTM_NEWADDR, 2, "192.168.1.20"), false},
      {"another address on the link", Message::address(RTM_NEWADDR, 2, "192.168.1.21"), true},
      {"the same address on another link", Message::address(RTM_NEWADDR, 3, "192.168.1.20"), true},
      {"the same address with another prefix", Message::address(RTM_NEWADDR, 2, "192.168.1.20", 16),
       true},
      {"the first goes", Message::address(RTM_DELADDR, 2, "192.168.1.20"), true},
      {"and comes back", Message::address(RTM_NEWADDR, 2, "192.168.1.20"), true},
      {"a link changes", Message::other(RTM_NEWLINK), true},
      {"and changes again", Message::other(RTM_NEWLINK), true},
      {"a route", Message::other(RTM_NEWROUTE), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter.is_change(c.message.get()), c.change) << c.what;
  }
}

}  // namespace
}  // namespace platform::net
