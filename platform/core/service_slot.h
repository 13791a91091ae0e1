#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace platform::core {

// Holds the application's one implementation of a service that the desktop build (or a test)
// installs; until one is installed, the first use makes the default.
template <class Service>
class ServiceSlot {
 public:
  explicit ServiceSlot(std::function<std::shared_ptr<Service>()> make_default)
      : make_default_(std::move(make_default)) {}

  Service& get() { return *hold(); }

  // For callers that use the service across threads: it stays alive while they hold it.
  std::shared_ptr<Service> hold() {
    std::lock_guard lock(mutex_);
    if (!service_) service_ = make_default_();
    return service_;
  }

  void set(std::shared_ptr<Service> service) {
    std::lock_guard lock(mutex_);
    service_ = std::move(service);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Service> service_;
  std::function<std::shared_ptr<Service>()> make_default_;
};

}  // namespace platform::core
