#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::core {

// Opens addresses in the user's default browser. The desktop build installs the Qt one; tests
// and builds without a display keep the in-memory one, which only remembers what it was asked.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when the address was not opened (not http or https, or the desktop refused).
  virtual bool open(const std::string& url) = 0;

  static UrlOpener& shared();
  static void set_shared(std::shared_ptr<UrlOpener> opener);
};

class MemoryUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace platform::core
