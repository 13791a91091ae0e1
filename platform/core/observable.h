#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::core {

// One registration of a key-value observer. Destroying (or resetting) it ends the observation:
// once reset() returns the callback is never called again, also when a change races on another
// thread (reset waits for a call already under way, unless that call is the one resetting).
class Observation {
 public:
  Observation() = default;
  Observation(Observation&&) noexcept = default;
  Observation& operator=(Observation&& other) noexcept {
    if (this != &other) {
      reset();
      link_ = std::move(other.link_);
    }
    return *this;
  }
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;
  ~Observation() { reset(); }

  void reset() {
    if (auto link = std::move(link_)) {
      std::lock_guard lock(link->mutex);
      link->active = false;
    }
  }
  explicit operator bool() const { return link_ != nullptr; }

  // Shared between the observation and the observed property.
  struct Link {
    std::recursive_mutex mutex;  // held while the callback runs
    bool active = true;
  };
  explicit Observation(std::shared_ptr<Link> link) : link_(std::move(link)) {}

 private:
  std::shared_ptr<Link> link_;
};

// Several observations owned together, so an observer can drop all of them at once.
class ObservationBag {
 public:
  void add(Observation observation) { observations_.push_back(std::move(observation)); }
  void clear() { observations_.clear(); }
  bool empty() const { return observations_.empty(); }

 private:
  std::vector<Observation> observations_;
};

// A value whose changes are announced to observers with the old and the new value, synchronously:
// a change returns once its notice has been delivered. Reads and writes are guarded, so any thread
// may use it. Each observer gets every notice, in the order of the changes, also when threads
// race: a notice is queued for each observer as the change is made, and the changing thread
// delivers what is queued (a notice of a racing change may so reach the observer on the thread
// of an earlier change, which is delivering at that moment). No lock of the value is held while
// an observer runs, so it may read or change the value.
template <class T>
class Observable {
 public:
  using Callback = std::function<void(const T& old_value, const T& new_value)>;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  T get() const {
    std::lock_guard lock(value_mutex_);
    return value_;
  }

  // Calls `reader` with the value, under the value's lock, and returns what it returns: for a
  // look into a large value without copying it. The reader must not change the value.
  template <class Reader>
  decltype(auto) read(Reader&& reader) const {
    std::lock_guard lock(value_mutex_);
    return std::forward<Reader>(reader)(std::as_const(value_));
  }

  void set(T value) {
    change([&value](T& current) { current = std::move(value); });
  }

  // Changes the value in place between the will-change and did-change notices.
  template <class Mutate>
  void change(Mutate&& mutate) {
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
      std::lock_guard lock(value_mutex_);
      T old_value = value_;
      mutate(value_);
      // Queued while the value is locked, so every observer's queue follows the changes' order.
      std::lock_guard observers_lock(observers_mutex_);
      snapshot = observers_;
      for (auto& registration : snapshot)
        registration->enqueue(old_value, value_);
    }
    for (auto& registration : snapshot)
      registration->deliver();
  }

  [[nodiscard]] Observation observe(Callback callback) {
    auto registration = std::make_shared<Registration>();
    registration->link = std::make_shared<Observation::Link>();
    registration->callback = std::move(callback);
    {
      std::lock_guard lock(observers_mutex_);
      std::erase_if(observers_, [](const auto& r) { return r->link.use_count() == 1; });
      observers_.push_back(registration);
    }
    return Observation(registration->link);
  }

 private:
  struct Registration {
    std::shared_ptr<Observation::Link> link;
    Callback callback;
    std::mutex pending_mutex;
    std::deque<std::pair<T, T>> pending;  // notices not delivered yet, oldest first

    void enqueue(const T& old_value, const T& new_value) {
      std::lock_guard lock(pending_mutex);
      pending.emplace_back(old_value, new_value);
    }

    // Delivers the queued notices in order. A thread that finds another one delivering waits
    // for it (on the link), and that one delivers the newcomer's notice too before it lets go.
    void deliver() {
      std::lock_guard lock(link->mutex);
      for (;;) {
        std::optional<std::pair<T, T>> notice;
        {
          std::lock_guard pending_lock(pending_mutex);
          if (pending.empty()) return;
          notice = std::move(pending.front());
          pending.pop_front();
        }
        if (link->active) callback(notice->first, notice->second);
      }
    }
  };

  mutable std::mutex value_mutex_;
  T value_{};
  std::mutex observers_mutex_;  // taken after value_mutex_ when both are held
  std::vector<std::shared_ptr<Registration>> observers_;
};

}  // namespace platform::core
