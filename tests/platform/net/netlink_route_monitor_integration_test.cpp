#include "platform/net/netlink_route_monitor.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace platform::net {
namespace {

// Sets the loopback link of the calling thread's network namespace up. Empty on success.
std::string bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    error = std::strerror(errno);
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = std::strerror(errno);
  }
  ::close(fd);
  return error;
}

// The real routing socket, in a network namespace of the test's own (needs CAP_SYS_ADMIN), where
// the test changes a link without touching the machine's network.
TEST(NetlinkRouteMonitorTest, ReportsALinkComingUp) {
  std::string skipped;
  std::string failed;
  bool reported = false;
  // Only this thread (and the monitor's, started from it) moves into the new namespace.
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = std::string("no network namespace of its own: ") + std::strerror(errno);
      return;
    }
    NetlinkRouteMonitor monitor;
    if (!monitor.error().empty()) {
      failed = monitor.error();
      return;
    }
    std::mutex mutex;
    std::condition_variable changed;
    monitor.start([&] {
      std::lock_guard lock(mutex);
      reported = true;
      changed.notify_all();
    });
    failed = bring_loopback_up();
    if (failed.empty()) {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return reported; });
    }
    monitor.stop();
  }).join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  ASSERT_EQ(failed, "");
  EXPECT_TRUE(reported);
}

TEST(NetlinkRouteMonitorTest, StopsWithNothingToReport) {
  NetlinkRouteMonitor monitor;
  ASSERT_EQ(monitor.error(), "");
  monitor.start([] {});
  monitor.stop();
  monitor.stop();        // twice is harmless
  monitor.start([] {});  // and it can be started again
}

}  // namespace
}  // namespace platform::net
