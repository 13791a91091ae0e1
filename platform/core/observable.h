#pragma once

#include <functional>
#include <memory>
#include <mutex>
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

// A value whose changes are announced to observers with the old and the new value, synchronously
// on the thread that makes the change. Reads and writes are guarded, so any thread may use it.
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

  void set(T value) {
    change([&value](T& current) { current = std::move(value); });
  }

  // Changes the value in place between the will-change and did-change notices.
  template <class Mutate>
  void change(Mutate&& mutate) {
    T old_value;
    T new_value;
    {
      std::lock_guard lock(value_mutex_);
      old_value = value_;
      mutate(value_);
      new_value = value_;
    }
    notify(old_value, new_value);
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
  };

  void notify(const T& old_value, const T& new_value) {
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
      std::lock_guard lock(observers_mutex_);
      snapshot = observers_;
    }
    for (auto& registration : snapshot) {
      std::lock_guard lock(registration->link->mutex);
      if (registration->link->active) registration->callback(old_value, new_value);
    }
  }

  mutable std::mutex value_mutex_;
  T value_{};
  std::mutex observers_mutex_;
  std::vector<std::shared_ptr<Registration>> observers_;
};

}  // namespace platform::core
