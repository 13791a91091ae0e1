#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/url_opener.h"

namespace platform::core {

// Remembers the addresses it was asked to open, and opens none: the opener of tests.
class MemoryUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace platform::core
