#include "platform/core/url_opener.h"

namespace platform::core {

namespace {
std::mutex shared_mutex;
std::shared_ptr<UrlOpener> shared_opener;
}  // namespace

UrlOpener& UrlOpener::shared() {
  std::lock_guard lock(shared_mutex);
  if (!shared_opener) shared_opener = std::make_shared<MemoryUrlOpener>();
  return *shared_opener;
}

void UrlOpener::set_shared(std::shared_ptr<UrlOpener> opener) {
  std::lock_guard lock(shared_mutex);
  shared_opener = std::move(opener);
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
