#include "platform/net/netlink_route_monitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/core/thread_top.h"

namespace platform::net {

NetlinkRouteMonitor::NetlinkRouteMonitor()
    : socket_(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (socket_.get() < 0 || wake_.get() < 0) {
    error_ = std::string("cannot open a routing socket: ") + std::strerror(errno);
    return;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  // IPv6 routes are left out: router advertisements refresh them every few minutes on a quiet
  // network, and an IPv6 network that comes or goes brings its addresses with it.
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE;
  if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error_ = std::string("cannot listen to routing changes: ") + std::strerror(errno);
  }
}

NetlinkRouteMonitor::~NetlinkRouteMonitor() {
  stop();
}

void NetlinkRouteMonitor::start(Handler handler) {
  std::lock_guard lock(mutex_);
  if (!error_.empty() || thread_.joinable() || !handler) return;
  thread_ = std::thread([this, handler = std::move(handler)] {
    core::run_thread_top("network changes", [this, &handler] { run(handler); });
  });
}

void NetlinkRouteMonitor::stop() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
  thread_.join();
  std::uint64_t count = 0;
  [[maybe_unused]] auto read = ::read(wake_.get(), &count, sizeof count);  // ready to start again
}

void NetlinkRouteMonitor::run(const Handler& handler) {
  pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    bool changed = false;
    const bool open = drain(changed);
    if (changed) handler();
    if (!open) return;
  }
}

bool NetlinkRouteMonitor::drain(bool& changed) {
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t size = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (size > 0) {
      int left = static_cast<int>(size);
      for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
           message = NLMSG_NEXT(message, left)) {
        if (filter_.is_change(*message)) changed = true;
      }
      continue;
    }
    if (size == 0) return false;
    if (errno == EINTR) continue;
    if (errno == ENOBUFS) {
      // The kernel dropped messages that came faster than they were read: what they said is
      // unknown, so it counts as a change.
      changed = true;
      continue;
    }
    return errno == EAGAIN;  // the same value as EWOULDBLOCK on Linux
  }
}

}  // namespace platform::net
