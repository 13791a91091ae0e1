#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/core/serial_queue.h"
#include "platform/core/timer.h"

namespace platform::net {

// Posted on the main queue whenever a watcher's answer changes; the object is the watcher
// (std::shared_ptr<Reachability>), which answers is_reachable().
inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

// Watches whether a host can be reached: resolves its name and opens a TCP connection to the
// port, on a timer of the main loop and on demand. The probes and the reachable and unreachable
// callbacks run on the watcher's own serial queue. Until the first probe has answered, the host
// counts as reachable.
class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  using Callback = std::function<void(Reachability& watcher)>;

  static std::shared_ptr<Reachability> with_host(std::string host, int port);
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  void set_reachable_block(Callback callback);
  void set_unreachable_block(Callback callback);
  // How long one probe may take to connect, and how often the host is probed.
  void set_probe_timeout(core::Duration timeout);
  void set_interval(core::Duration interval);

  // Probes at once and then on every interval of the main loop. From any thread.
  void start_notifier();
  void stop_notifier();
  // Probes now (on the watcher's queue); a probe already under way covers the request.
  void check_now();

  bool is_reachable() const { return state_.load() != State::unreachable; }
  // Whether a probe has answered yet (before that the host counts as reachable).
  bool has_answered() const { return state_.load() != State::unknown; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  core::DispatchQueue& queue() { return queue_; }

 private:
  enum class State { unknown, reachable, unreachable };
  Reachability(std::string host, int port);
  void probe();
  bool connects() const;

  const std::string host_;
  const int port_;
  core::SerialQueue queue_;
  std::atomic<State> state_{State::unknown};
  std::atomic<bool> probing_{false};
  mutable std::mutex mutex_;  // guards the callbacks, the timings and the timer
  Callback reachable_block_;
  Callback unreachable_block_;
  core::Duration probe_timeout_ = std::chrono::seconds(5);
  core::Duration interval_ = std::chrono::seconds(10);
  core::Timer timer_;
};

}  // namespace platform::net
