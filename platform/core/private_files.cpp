#include "platform/core/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace platform::core {

namespace fs = std::filesystem;

namespace {

std::string failure(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

std::string make_private_folder(const fs::path& folder) {
  if (folder.empty()) return "No folder given";
  // The missing folders, from the top down.
  std::vector<fs::path> missing;
  std::error_code ignored;
  for (fs::path level = folder.lexically_normal(); !level.empty() && level != level.root_path();
       level = level.parent_path()) {
    if (level.filename().empty()) continue;  // "a/b/" names "a/b"
    if (fs::exists(level, ignored)) break;
    missing.push_back(level);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return failure("Cannot create the folder", *it, errno);
    }
  }
  if (::chmod(folder.c_str(), 0700) != 0)
    return failure("Cannot protect the folder", folder, errno);
  return {};
}

std::string create_private_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure("Cannot create", file, errno);
  // A file that was there already keeps its content but no longer its mode.
  const int changed = ::fchmod(fd, 0600);
  const int error = errno;
  ::close(fd);
  if (changed != 0) return failure("Cannot protect", file, error);
  return {};
}

}  // namespace platform::core
