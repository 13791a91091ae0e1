#include "platform/core/url_opener.h"

#include "platform/core/service_slot.h"

namespace platform::core {

namespace {
ServiceSlot<UrlOpener> shared_opener([] { return std::make_shared<MemoryUrlOpener>(); });
}  // namespace

UrlOpener& UrlOpener::shared() {
  return shared_opener.get();
}

void UrlOpener::set_shared(std::shared_ptr<UrlOpener> opener) {
  shared_opener.set(std::move(opener));
}

bool MemoryUrlOpener::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return true;
}

std::vector<std::string> MemoryUrlOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace platform::core
