/*
 * Replaces a file's content so that a failed write leaves the old content in place. The content
 * goes to a uniquely named temporary file beside the target, where it is written in full, flushed
 * and closed, then renamed over the target. The folder is then synced so the rename itself
 * persists.
 */
#include "tools/devserver/durable_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quorbly::devserver {

namespace {

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; the errno of a failed close, else 0.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that makes no progress would loop forever, so it is reported as a full disk.
    if (written == 0) return ENOSPC;
    content.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int sync_folder(const std::filesystem::path& folder) {
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  return ::fsync(dir.get()) == 0 ? 0 : errno;
}

}  // namespace

int DurableFileWriter::write(const std::filesystem::path& path, std::string_view content) {
  // The temporary file sits in the target's folder so the rename stays within one file system;
  // mkstemp fills in the six X's.
  std::string temporary = path.string() + ".XXXXXX";
  Descriptor file(::mkstemp(temporary.data()));
  if (file.get() < 0) return errno;
  int error = write_all(file.get(), content);
  if (!error && ::fsync(file.get()) != 0) error = errno;
  const int closed = file.close();
  if (!error) error = closed;
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  return sync_folder(path.parent_path());
}

}  // namespace quorbly::devserver
