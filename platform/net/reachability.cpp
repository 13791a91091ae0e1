#include "platform/net/reachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/net/file_descriptor.h"
#include "platform/net/netlink_route_monitor.h"

namespace platform::net {

namespace {

struct AddressInfoDeleter {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

bool connects_to(const addrinfo& address, int timeout_ms) {
  FileDescriptor socket(::socket(
      address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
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
  auto monitor = std::make_unique<NetlinkRouteMonitor>();
  if (!monitor->error().empty()) {
    core::system_log("Network changes will go unnoticed: " + monitor->error());
  }
  return with_host(std::move(host), port, std::move(monitor));
}

std::shared_ptr<Reachability> Reachability::with_host(
    std::string host, int port, std::unique_ptr<NetworkChangeSource> changes) {
  return std::shared_ptr<Reachability>(new Reachability(std::move(host), port, std::move(changes)));
}

Reachability::Reachability(std::string host, int port, std::unique_ptr<NetworkChangeSource> changes)
    : host_(std::move(host)),
      port_(port),
      queue_("platform.net.reachability." + host_),
      changes_(std::move(changes)) {}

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

// The watcher is shared across threads and may be let go of on its own queue, so its timers and
// the change source hold it through a std::weak_ptr rather than a WeakPtr bound to the main
// thread, and take it only on the main loop (never on the source's thread, which its end joins);
// a probe under way holds it until the probe has answered.
void Reachability::start_notifier() {
  {
    std::lock_guard lock(mutex_);
    notifying_ = true;
  }
  if (changes_) {
    changes_->start([weak = weak_from_this()] {
      core::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) self->network_changed();
      });
    });
  }
  update_timer();
  check_now();
}

void Reachability::stop_notifier() {
  if (changes_) changes_->stop();
  std::lock_guard lock(mutex_);
  notifying_ = false;
  timer_.invalidate();
  settle_timer_.invalidate();
}

void Reachability::update_timer() {
  std::lock_guard lock(mutex_);
  if (!notifying_ || state_.load() == State::reachable) {
    timer_.invalidate();
    return;
  }
  if (timer_.is_valid()) return;
  // The timer belongs to the main loop, which keeps running while a modal alert is shown.
  timer_ = core::Timer::schedule(
      interval_, true,
      [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->check_now();
      },
      core::TimerMode::common_modes);
}

void Reachability::network_changed() {
  std::lock_guard lock(mutex_);
  if (!notifying_ || settle_timer_.is_valid()) return;
  settle_timer_ = core::Timer::schedule(
      kNetworkSettleTime, false,
      [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        {
          std::lock_guard settled(self->mutex_);
          self->settle_timer_ = core::Timer();
        }
        self->check_now();
      },
      core::TimerMode::common_modes);
}

void Reachability::check_now() {
  if (probing_.exchange(true)) return;
  queue_.async([self = shared_from_this()] { self->probe(); });
}

void Reachability::check_now(std::function<void(bool reachable)> answer) {
  {
    std::lock_guard lock(mutex_);
    awaiting_answer_.push_back(std::move(answer));
  }
  check_now();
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
  const State now = reachable ? State::reachable : State::unreachable;
  const bool changed = state_.exchange(now) != now;
  std::vector<std::function<void(bool)>> answers;
  Callback callback;
  {
    // Taken together with the end of the probe: an answer awaited from now on gets a probe of
    // its own.
    std::lock_guard lock(mutex_);
    answers = std::exchange(awaiting_answer_, {});
    probing_ = false;
    callback = reachable ? reachable_block_ : unreachable_block_;
  }
  if (changed && callback) callback(*this);
  if (!changed && answers.empty()) return;
  // The change is told before the answers, so that whoever hears an answer and then waits for
  // the next change does not take this one for it.
  core::DispatchQueue::main().async(
      [self = shared_from_this(), changed, reachable, answers = std::move(answers)] {
        if (changed) {
          self->update_timer();
          core::post(kReachabilityChangedNotification, self);
        }
        for (const auto& answer : answers)
          if (answer) answer(reachable);
      });
}

}  // namespace platform::net
