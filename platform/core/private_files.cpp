/*
 * Creates folders and files readable only by their owner and replaces a file's content atomically.
 * Each function reports a failure as a message naming the step, the path and the system error, and
 * returns an empty string on success.
 */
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

bool write_all(int fd, std::string_view data) {
  // Loops because write may take fewer bytes than asked; an interrupted call is retried, and any
  // other error ends it with errno set.
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string make_private_folder(const fs::path& folder) {
  if (folder.empty()) return "No folder given";
  // The missing folders, from the top down.
  std::vector<fs::path> missing;
  std::error_code ignored;
  // Climbs from the folder towards the root and stops at the first level that exists; for a/b/c
  // with only a present, missing holds a/b/c then a/b, created in reverse.
  for (fs::path level = folder.lexically_normal(); !level.empty() && level != level.root_path();
       level = level.parent_path()) {
    if (level.filename().empty()) continue;  // "a/b/" names "a/b"
    if (fs::exists(level, ignored)) break;
    missing.push_back(level);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // A level created by someone else meanwhile is not a failure.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return failure("Cannot create the folder", *it, errno);
    }
  }
  // Applied to the given folder even when it already existed; folders above it that were already
  // there are left as they are.
  if (::chmod(folder.c_str(), 0700) != 0)
    return failure("Cannot protect the folder", folder, errno);
  return {};
}

std::string create_private_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return failure("Cannot create", file, errno);
  // A file that was there already keeps its content but no longer its mode; what is not a plain
  // file (a device the path leads to) is left as it is.
  struct stat info {};
  // If fstat fails, its error is the one reported and fchmod is not tried.
  int changed = ::fstat(fd, &info);
  if (changed == 0 && S_ISREG(info.st_mode)) changed = ::fchmod(fd, 0600);
  // Taken before close, which could change errno.
  const int error = errno;
  ::close(fd);
  if (changed != 0) return failure("Cannot protect", file, error);
  return {};
}

std::string replace_private_file(const fs::path& file, std::string_view content) {
  fs::path temporary = file;
  // The temporary sits beside the file so the rename stays within one filesystem, and the process
  // id keeps two processes from writing the same temporary.
  temporary += ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Synced before the rename, so the file's name never points at content not yet on disk.
  bool ok = fd >= 0 && write_all(fd, content) && ::fsync(fd) == 0;
  int error = errno;
  if (fd >= 0) ::close(fd);
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return failure("Cannot write", file, error);
  }
  // Make the rename itself durable.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace platform::core
