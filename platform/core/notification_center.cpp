/*
 * Keeps a map from notification name to shared registrations under a mutex. observe adds a
 * registration and returns an observer whose removal callback holds the state and the registration
 * only weakly. post copies the name's registrations as weak pointers into a closure handed to the
 * main queue. A registration's active flag, cleared on removal, lets a delivery already under way
 * skip it. default_center builds one process-wide center that is never destroyed.
 */
#include "platform/core/notification_center.h"

#include <atomic>

#include "platform/core/dispatch.h"
#include "platform/core/no_destructor.h"

namespace platform::core {

struct NotificationCenter::Registration {
  NotificationBlock block;
  std::atomic<bool> active{true};
};

struct NotificationCenter::State {
  std::mutex mutex;
  std::map<std::string, std::vector<std::shared_ptr<Registration>>> observers;
};

// Ends this observer's own registration first, then takes over the other's, leaving the other
// empty so its destructor removes nothing.
NotificationObserver& NotificationObserver::operator=(NotificationObserver&& other) noexcept {
  if (this != &other) {
    reset();
    remove_ = std::move(other.remove_);
    other.remove_ = nullptr;
  }
  return *this;
}

NotificationObserver::~NotificationObserver() {
  reset();
}

void NotificationObserver::reset() {
  if (remove_) {
    // Moved out before the call, so a reset reached again from the callback or the destructor
    // finds nothing to remove.
    auto remove = std::move(remove_);
    remove_ = nullptr;
    remove();
  }
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::default_center() {
  // Never destroyed: watchers and workers may still post while the process exits.
  static NoDestructor<NotificationCenter> center;
  return center.get();
}

NotificationObserver NotificationCenter::observe(const std::string& name, NotificationBlock block) {
  auto registration = std::make_shared<Registration>();
  registration->block = std::move(block);
  {
    std::lock_guard lock(state_->mutex);
    state_->observers[name].push_back(registration);
  }
  // Held weakly so an observer that outlives its center removes nothing and keeps neither the
  // state nor the registration alive.
  std::weak_ptr<State> weak_state = state_;
  std::weak_ptr<Registration> weak_registration = registration;
  return NotificationObserver([weak_state, weak_registration, name] {
    auto removed = weak_registration.lock();
    if (!removed) return;
    // Cleared first, before taking the lock, so a delivery whose snapshot still names this
    // registration skips it.
    removed->active = false;
    if (auto state = weak_state.lock()) {
      std::lock_guard lock(state->mutex);
      auto& list = state->observers[name];
      std::erase(list, removed);
      // An emptied list is dropped, so a name no longer observed leaves no entry in the map.
      if (list.empty()) state->observers.erase(name);
    }
  });
}

void NotificationCenter::post(const std::string& name, std::any object) {
  std::vector<std::weak_ptr<Registration>> snapshot;
  {
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->observers.find(name); it != state_->observers.end()) {
      // Copied under the lock and called without it, so a block may observe, remove or post.
      snapshot.assign(it->second.begin(), it->second.end());
    }
  }
  // With no observers for the name, nothing is queued.
  if (snapshot.empty()) return;
  auto deliver = [snapshot = std::move(snapshot),
                  notification = Notification{name, std::move(object)}] {
    for (const auto& weak_registration : snapshot) {
      // Each observer is looked at only when its turn comes: one removed meanwhile is skipped.
      auto registration = weak_registration.lock();
      if (registration && registration->active) registration->block(notification);
    }
  };
  // Another thread never waits for the main thread here: that thread may be waiting for it.
  on_main_queue(std::move(deliver));
}

void post(const std::string& name, std::any object) {
  NotificationCenter::default_center().post(name, std::move(object));
}

NotificationObserver observe(const std::string& name, NotificationBlock block) {
  return NotificationCenter::default_center().observe(name, std::move(block));
}

}  // namespace platform::core
