/*
 * Mounts a size-capped tmpfs over a folder in the constructor and lazily detaches it in the
 * destructor. Any failure is kept as a message in error_, and a non-empty message is what makes
 * mounted() false, so the destructor then leaves the folder alone.
 */
#include "tests/support/scoped_tmpfs.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace quorbly::test_support {

ScopedTmpfs::ScopedTmpfs(std::filesystem::path folder, std::uintmax_t bytes)
    : folder_(std::move(folder)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    error_ = "cannot make " + folder_.string() + ": " + error.message();
    return;
  }
  // Private to this user, as the folders the application makes for itself.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  // nosuid and nodev, so nothing on it runs with raised rights or opens device files.
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    error_ = "mounting a tmpfs over " + folder_.string() + " failed: " + std::strerror(errno);
  }
}

ScopedTmpfs::~ScopedTmpfs() {
  if (!mounted()) return;
  if (::umount2(folder_.c_str(), MNT_DETACH) != 0) {
    std::cerr << "the tmpfs over " << folder_.string()
              << " could not be unmounted: " << std::strerror(errno) << "\n";
  }
}

}  // namespace quorbly::test_support
