/*
 * Records every address under a mutex, so threads may open and read at once; open always reports
 * success.
 */
#include "tests/support/core/memory_url_opener.h"

namespace platform::core {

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
