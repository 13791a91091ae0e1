#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorbly::test_support {

// One way a module loaded with dlopen (platform/core/loadable_module.h) cannot be used: its
// place, and a piece of the failure its loader must give.
struct UnusableModule {
  std::string name;
  std::filesystem::path place;
  std::string reason;
};

// A module `file_name` with the entry `entry_name` that is missing, a file that is not a shared
// object (made in `folder`), and a real shared object without the entry.
std::vector<UnusableModule> unusable_modules(const std::filesystem::path& folder,
                                             const std::string& file_name,
                                             const std::string& entry_name);

}  // namespace quorbly::test_support
