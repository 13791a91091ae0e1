#include "platform/net/reachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/core/notification_center.h"

namespace platform::net {

namespace {

// Owns a socket descriptor.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct AddressInfoDeleter {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

bool connects_to(const addrinfo& address, int timeout_ms) {
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
  if (socket.get() < 0) return false;
  if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd waiting{socket.get(), POLLOUT, 0};
  if (::poll(&waiting, 1, timeout_ms) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == 0;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::with_host(std::string host, int port) {
  return std::shared_ptr<Reachability>(new Reachability(std::move(host), port));
}

Reachability::Reachability(std::string host, int port)
    : host_(std::move(host)), port_(port), queue_("platform.net.reachability." + host_) {}

Reachability::~Reachability() = default;

void Reachability::set_reachable_block(Callback callback) {
  std::lock_guard lock(mutex_);
  reachable_block_ = std::move(callback);
}

void Reachability::set_unreachable_block(Callback callback) {
  std::lock_guard lock(mutex_);
  unreachable_block_ = std::move(callback);
}

void Reachability::set_probe_timeout(core::Duration timeout) {
  std::lock_guard lock(mutex_);
  probe_timeout_ = timeout;
}

void Reachability::set_interval(core::Duration interval) {
  std::lock_guard lock(mutex_);
  interval_ = interval;
}

// The watcher is shared across threads and may be let go of on its own queue, so its timer holds
// it through a std::weak_ptr rather than a WeakPtr bound to the main thread; a probe under way
// holds it until the probe has answered.
void Reachability::start_notifier() {
  std::weak_ptr<Reachability> weak = weak_from_this();
  {
    std::lock_guard lock(mutex_);
    // The timer belongs to the main loop, which keeps running while a modal alert is shown.
    timer_ = core::Timer::schedule(
        interval_, true,
        [weak] {
          if (auto self = weak.lock()) self->check_now();
        },
        core::TimerMode::common_modes);
  }
  check_now();
}

void Reachability::stop_notifier() {
  std::lock_guard lock(mutex_);
  timer_.invalidate();
}

void Reachability::check_now() {
  if (probing_.exchange(true)) return;
  queue_.async([self = shared_from_this()] { self->probe(); });
}

bool Reachability::connects() const {
  int timeout_ms;
  {
    std::lock_guard lock(mutex_);
    timeout_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(probe_timeout_).count());
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found) != 0 || !found) return false;
  std::unique_ptr<addrinfo, AddressInfoDeleter> addresses(found);
  for (const addrinfo* address = found; address; address = address->ai_next) {
    if (connects_to(*address, timeout_ms)) return true;
  }
  return false;
}

void Reachability::probe() {
  const bool reachable = connects();
  probing_ = false;
  const State now = reachable ? State::reachable : State::unreachable;
  if (state_.exchange(now) == now) return;

  Callback callback;
  {
    std::lock_guard lock(mutex_);
    callback = reachable ? reachable_block_ : unreachable_block_;
  }
  if (callback) callback(*this);
  core::DispatchQueue::main().async(
      [self = shared_from_this()] { core::post(kReachabilityChangedNotification, self); });
}

}  // namespace platform::net
