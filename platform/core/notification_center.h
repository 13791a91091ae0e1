#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::core {

struct Notification {
  std::string name;
  std::any object;  // empty for most notifications
};

using NotificationBlock = std::function<void(const Notification&)>;

// Ends its registration when destroyed (or reset); a removed observer is never called again.
class NotificationObserver {
 public:
  NotificationObserver() = default;
  NotificationObserver(NotificationObserver&&) noexcept = default;
  NotificationObserver& operator=(NotificationObserver&&) noexcept;
  NotificationObserver(const NotificationObserver&) = delete;
  NotificationObserver& operator=(const NotificationObserver&) = delete;
  ~NotificationObserver();

  void reset();
  explicit operator bool() const { return remove_ != nullptr; }

 private:
  friend class NotificationCenter;
  explicit NotificationObserver(std::function<void()> remove) : remove_(std::move(remove)) {}
  std::function<void()> remove_;
};

// Named notifications delivered to block observers on the main thread.
//  - Observers of one name run one after another in registration order.
//  - Each post works on a snapshot of the observers registered when it was made; an observer
//    added during delivery waits for the next post, one removed during delivery is skipped.
//  - A post on the main thread calls the blocks at once; a post from any other thread hands the
//    delivery to the main queue and returns at once. Posts from one thread are delivered in the
//    order they were made. The pending delivery holds its observers weakly.
class NotificationCenter {
 public:
  NotificationCenter();
  ~NotificationCenter();

  static NotificationCenter& default_center();

  [[nodiscard]] NotificationObserver observe(const std::string& name, NotificationBlock block);
  void post(const std::string& name, std::any object = {});

 private:
  struct Registration;
  struct State;
  std::shared_ptr<State> state_;
};

// Shorthands on the default centre.
void post(const std::string& name, std::any object = {});
[[nodiscard]] NotificationObserver observe(const std::string& name, NotificationBlock block);

}  // namespace platform::core
