#pragma once

#include <memory>
#include <string>

namespace platform::core {

// Opens addresses in the user's default browser. The desktop build installs the Qt one; tests
// install their own. Until one is installed, nothing opens and each attempt is logged.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when the address was not opened (not http or https, or the desktop refused).
  virtual bool open(const std::string& url) = 0;

  static UrlOpener& shared();
  static void set_shared(std::shared_ptr<UrlOpener> opener);
};

}  // namespace platform::core
