/*
 * Builds three failing module cases for loader tests. They are a path under a folder this code
 * never creates, a text file written into folder, and the system math library, which is expected
 * to lack the named entry.
 */
#include "tests/support/unusable_modules.h"

#include <fstream>

namespace quorbly::test_support {

std::vector<UnusableModule> unusable_modules(const std::filesystem::path& folder,
                                             const std::string& file_name,
                                             const std::string& entry_name) {
  const std::filesystem::path not_a_library = folder / file_name;
  std::ofstream(not_a_library) << "not a shared object";
  return {
      {"missing", folder / "none" / file_name, "is not installed"},
      {"not a library", not_a_library, "could not be loaded"},
      {"no entry", "/lib/x86_64-linux-gnu/libm.so.6", "has no entry " + entry_name},
  };
}

}  // namespace quorbly::test_support
