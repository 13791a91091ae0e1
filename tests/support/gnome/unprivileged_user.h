#pragma once

#include <string>

namespace quorbly::test_support {

// Some desktop programs refuse to run as root (mutter), and the desktop portal answers only callers
// it can look into, that is of its own user: a test of such a desktop run by root (as CI runs the
// tests) changes to an ordinary user before it starts anything.
class UnprivilegedUser {
 public:
  // Run by root: makes the system user `name` if there is none, gives it a temporary folder for
  // the tests (QUORBLY_TEST_TMP, HOME), and changes this whole process to that user for good.
  // Otherwise nothing. Empty on success, else why it failed.
  static std::string become(const std::string& name);
};

}  // namespace quorbly::test_support
