#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorbly::test_support {

// A small memory file system mounted over a folder for as long as this object lives: a disk that
// fills up at a known size. Mounting needs root (or CAP_SYS_ADMIN); when it is refused, error()
// says why and nothing is mounted. The mount is detached when the object goes, also while a
// program still has files open on it, so none is ever left behind.
class ScopedTmpfs {
 public:
  ScopedTmpfs(std::filesystem::path folder, std::uintmax_t bytes);
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return error_.empty(); }
  // Empty when mounted; else why not.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  std::string error_;
};

}  // namespace quorbly::test_support
