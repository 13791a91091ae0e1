#include "app/lib/legacy_captures_move.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "app/models/screencast.h"
#include "platform/core/log.h"
#include "platform/core/private_files.h"

namespace quorbly {

namespace fs = std::filesystem;
using platform::core::system_log;

namespace {

// The name a file is copied under before it takes its own: never a name the application uses.
constexpr const char* kCopySuffix = ".moving";

bool flush_to_disk(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

void LegacyCapturesMove::run() {
  const std::string from = Screencast::legacy_captures_folder();
  const std::string to = Screencast::captures_folder();
  std::error_code error;
  if (from.empty() || to.empty() || !fs::is_directory(from, error)) return;
  system_log("Moving the recordings kept in " + from + " to " + to);
  // The data folder holds what the user recorded: theirs alone, like every folder below it.
  platform::core::make_private_folder(Screencast::data_folder());
  if (!move(from, to)) {
    system_log("Some recordings could not be moved from " + from + ": they stay there");
    return;
  }
  // The folders only earlier versions made, once empty.
  fs::path left = fs::path(from).lexically_normal();
  if (!left.has_filename()) left = left.parent_path();
  for (int level = 0; level < 3; ++level) {
    left = left.parent_path();
    if (!fs::remove(left, error)) break;  // not empty, or gone already
  }
}

bool LegacyCapturesMove::move(const fs::path& from, const fs::path& to) {
  if (std::string failed = platform::core::make_private_folder(to); !failed.empty()) {
    system_log(failed);
    return false;
  }
  std::error_code error;
  bool whole = true;
  for (const auto& entry : fs::directory_iterator(from, error)) {
    whole = move_entry(entry.path(), to / entry.path().filename()) && whole;
  }
  if (error) {
    system_log("Cannot read the folder " + from.string() + ": " + error.message());
    return false;
  }
  if (whole) fs::remove(from, error);
  return whole && !error;
}

bool LegacyCapturesMove::move_entry(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(from, error);
  if (error) return false;
  if (fs::is_directory(status)) {
    // In one step where the new place is free and on the same disk.
    if (!fs::exists(to, error) && ::rename(from.c_str(), to.c_str()) == 0) return true;
    return move(from, to);
  }
  if (!fs::is_regular_file(status)) {
    system_log("Left in place (not a file): " + from.string());
    return false;
  }
  return move_file(from, to);
}

bool LegacyCapturesMove::move_file(const fs::path& from, const fs::path& to) {
  std::error_code error;
  if (fs::exists(to, error)) {
    // An earlier move that was cut short renamed it into place but had not removed it here yet.
    if (same_content(from, to)) return fs::remove(from, error);
    system_log("Left in place (another file of that name is at the new place): " + from.string());
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) {
    system_log("Cannot move " + from.string() + ": " +
               std::error_code(errno, std::system_category()).message());
    return false;
  }
  // Another disk: a whole copy takes the new name, then the old file goes.
  fs::path copy = to;
  copy += kCopySuffix;
  fs::remove(copy, error);
  const bool copied =
      fs::copy_file(from, copy, error) &&
      (fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, error), !error) &&
      flush_to_disk(copy, O_RDONLY) && ::rename(copy.c_str(), to.c_str()) == 0 &&
      flush_to_disk(to.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!copied) {
    fs::remove(copy, error);
    system_log("Cannot copy " + from.string() + " to " + to.string());
    return false;
  }
  return fs::remove(from, error);
}

bool LegacyCapturesMove::same_content(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  char x[65536];
  char y[65536];
  while (first && second) {
    first.read(x, sizeof x);
    second.read(y, sizeof y);
    if (first.gcount() != second.gcount() || !std::equal(x, x + first.gcount(), y)) return false;
  }
  return first.eof() && second.eof();
}

}  // namespace quorbly
