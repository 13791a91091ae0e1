#pragma once

#include <memory>

namespace quorbly::test_support {

// Installs a service through its static setter for the life of a scope and uninstalls it (sets
// none) at the end, so the next test starts from the uninstalled default:
//   ScopedService pasteboard(&Pasteboard::set_general, std::make_shared<MemoryPasteboard>());
template <class Service>
class ScopedService {
 public:
  ScopedService(void (*set)(std::shared_ptr<Service>), std::shared_ptr<Service> service)
      : set_(set) {
    set_(std::move(service));
  }
  ~ScopedService() { set_(nullptr); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  void (*set_)(std::shared_ptr<Service>);
};

template <class Service, class Installed>
ScopedService(void (*)(std::shared_ptr<Service>), Installed) -> ScopedService<Service>;

}  // namespace quorbly::test_support
