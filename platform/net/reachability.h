#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/serial_queue.h"
#include "platform/core/timer.h"
#include "platform/net/network_change_source.h"

namespace platform::net {

// Posted on the main queue whenever a watcher's answer changes; the object is the watcher
// (std::shared_ptr<Reachability>), which answers is_reachable().
inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

// Watches whether a host can be reached: resolves its name and opens a TCP connection to the
// port. It probes at start, when the network changes, and when asked (a request that got no
// answer, say); while the host is unreachable, or before the first answer, also on a timer of the
// main loop, since nothing else tells when a service comes back. While the host is reachable and
// nothing happens it does nothing at all. The probes and the reachable and unreachable callbacks
// run on the watcher's own serial queue. Until the first probe has answered, the host counts as
// reachable.
class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  using Callback = std::function<void(Reachability& watcher)>;

  // How long the network is left to settle after a change before the host is probed, so that a
  // burst of changes (a link up, then its addresses and routes) is answered by one probe.
  static constexpr core::Duration kNetworkSettleTime = std::chrono::seconds(2);

  // Follows the system's network changes.
  static std::shared_ptr<Reachability> with_host(std::string host, int port);
  static std::shared_ptr<Reachability> with_host(std::string host, int port,
                                                 std::unique_ptr<NetworkChangeSource> changes);
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  void set_reachable_block(Callback callback);
  void set_unreachable_block(Callback callback);
  // How long one probe may take to connect, and how often the host is probed while it is not
  // known to be reachable.
  void set_probe_timeout(core::Duration timeout);
  void set_interval(core::Duration interval);

  // Probes at once, then as the network changes and on the timer while the host is not known to
  // be reachable. From any thread.
  void start_notifier();
  void stop_notifier();
  // Probes now (on the watcher's queue); a probe already under way covers the request.
  void check_now();
  // The same, and then calls `answer` on the main queue with whether the host is reachable.
  void check_now(std::function<void(bool reachable)> answer);

  bool is_reachable() const { return state_.load() != State::unreachable; }
  // Whether a probe has answered yet (before that the host counts as reachable).
  bool has_answered() const { return state_.load() != State::unknown; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  core::DispatchQueue& queue() { return queue_; }

 private:
  enum class State { unknown, reachable, unreachable };
  Reachability(std::string host, int port, std::unique_ptr<NetworkChangeSource> changes);
  void probe();
  bool connects() const;
  // From the change source's thread.
  void network_changed();
  // On the main loop: the timer runs while the notifier does and the host is not reachable.
  void update_timer();

  const std::string host_;
  const int port_;
  core::SerialQueue queue_;
  std::atomic<State> state_{State::unknown};
  std::atomic<bool> probing_{false};
  std::atomic<bool> settling_{false};  // a probe after a network change is due
  const std::unique_ptr<NetworkChangeSource> changes_;
  mutable std::mutex mutex_;  // guards the callbacks, the timings, the timers and notifying_
  Callback reachable_block_;
  Callback unreachable_block_;
  core::Duration probe_timeout_ = std::chrono::seconds(5);
  core::Duration interval_ = std::chrono::seconds(10);
  bool notifying_ = false;
  std::vector<std::function<void(bool)>> awaiting_answer_;
  core::Timer timer_;
  core::Timer settle_timer_;
};

}  // namespace platform::net
