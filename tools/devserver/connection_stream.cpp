/*
 * Implements the httplib stream over a raw socket. Reads go through a 4096-byte buffer. Every wait
 * polls in steps of kStep so that the stop callback is seen. Time spent waiting in read is charged
 * to a per-request budget that begin_request resets. A caller waits with wait_for_request, starts
 * the budget with begin_request, and calls drain before closing.
 */
#include "tools/devserver/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace quorbly::devserver {

namespace {

using std::chrono::milliseconds;

// How often a wait looks whether the server is stopping.
constexpr milliseconds kStep{50};
// What is drained before closing a connection with unread bytes.
constexpr milliseconds kDrainTime{500};
// 4 << 20 bytes is 4 MiB, the most that drain reads.
constexpr size_t kDrainBytes = 4 << 20;

// For a family other than IPv4 or IPv6, ip becomes empty and port is left as it was.
void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int socket, Limits limits, std::function<bool()> stopping)
    : socket_(socket), limits_(limits), stopping_(std::move(stopping)) {}

bool ConnectionStream::wait(short events, milliseconds limit, milliseconds* waited) const {
  const auto start = std::chrono::steady_clock::now();
  bool ready = false;
  for (;;) {
    const auto spent =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    // The limit is checked before each poll, so a zero limit returns false at once.
    if (spent >= limit || (stopping_ && stopping_())) break;
    pollfd wanted{socket_, events, 0};
    // Each poll waits at most kStep or what is left of the limit. For example, a limit of 120 ms
    // polls for 50, 50, then 20 ms.
    const int result = ::poll(&wanted, 1, static_cast<int>(std::min(kStep, limit - spent).count()));
    // A poll interrupted by a signal is retried within the same limit.
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) break;
    if (result > 0) {
      // A hang-up or an error counts as ready: the read or write that follows reports it.
      ready = true;
      break;
    }
  }
  if (waited) {
    *waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  }
  return ready;
}

milliseconds ConnectionStream::read_limit() const {
  // Takes the smaller of the read timeout and the budget left, clamped at zero. With a budget of
  // 30000 and 28500 waited, this gives 1500 ms. Once the budget is spent it gives 0, so the wait
  // fails at once.
  return std::max(milliseconds(0),
                  std::min(limits_.read_timeout, limits_.request_budget - waited_));
}

bool ConnectionStream::wait_for_request(milliseconds idle) {
  // Bytes already buffered from an earlier recv count as a waiting request.
  return buffered_begin_ < buffered_end_ || wait(POLLIN, idle);
}

void ConnectionStream::begin_request() {
  waited_ = milliseconds(0);
}

void ConnectionStream::drain() {
  ::shutdown(socket_, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + kDrainTime;
  size_t drained = 0;
  while (drained < kDrainBytes) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
    // Each wait gets only the part of kDrainTime that is left.
    if (left.count() <= 0 || !wait(POLLIN, left)) break;
    const ssize_t n = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
}

bool ConnectionStream::is_readable() const {
  // This const check does not charge the budget; only read adds to waited_.
  return buffered_begin_ < buffered_end_ || wait(POLLIN, read_limit());
}

bool ConnectionStream::is_writable() const {
  return wait(POLLOUT, limits_.write_timeout);
}

ssize_t ConnectionStream::read(char* data, size_t size) {
  if (buffered_begin_ == buffered_end_) {
    milliseconds waited{0};
    const bool ready = wait(POLLIN, read_limit(), &waited);
    // Time is charged even when nothing came, so a slow client runs down its budget.
    waited_ += waited;
    if (!ready) return -1;
    ssize_t n;
    do {
      n = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
    } while (n < 0 && errno == EINTR);
    // recv gives 0 when the peer closed and a negative value on error. Either is passed on, and
    // the buffer stays empty.
    if (n <= 0) return n;
    buffered_begin_ = 0;
    buffered_end_ = static_cast<size_t>(n);
  }
  // A read smaller than what is buffered leaves the rest for the next call.
  const size_t taken = std::min(size, buffered_end_ - buffered_begin_);
  std::memcpy(data, buffer_.data() + buffered_begin_, taken);
  buffered_begin_ += taken;
  return static_cast<ssize_t>(taken);
}

ssize_t ConnectionStream::write(const char* data, size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
    n = ::send(socket_, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // On failure, ip and port keep the values they had.
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    address_text(address, ip, port);
  }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    address_text(address, ip, port);
  }
}

}  // namespace quorbly::devserver
