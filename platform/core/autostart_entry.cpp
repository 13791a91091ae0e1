/*
 * Turns a login item on or off by writing or deleting a desktop entry in the autostart folder.
 * set_enabled checks the identifier first. It then either has write build the entry text, quoting
 * the executable through exec_line and handing the result to write_atomically, or has remove
 * delete the file. Every failure comes back as a readable reason, and nothing means success.
 */
#include "platform/core/autostart_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace platform::core {

namespace fs = std::filesystem;

namespace {

bool is_safe_identifier(const std::string& identifier) {
  // A leading dot would make a hidden file or '.' or '..'; since '/' is excluded, the name cannot
  // leave the folder.
  if (identifier.empty() || identifier.front() == '.') return false;
  for (char c : identifier) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool has_control_character(const std::string& text) {
  // Bytes are read as unsigned, so UTF-8 bytes of 0x80 and above pass, while line breaks, tabs and
  // DEL do not.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Writes the whole text to a new file beside `target` and renames it over the target once it is
// on disk, so a crash leaves either the old entry or the new one.
std::optional<std::string> write_atomically(const fs::path& target, const std::string& text) {
  const fs::path temporary = target.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create " + temporary.string() + ": " + errno_text(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // An interrupted write is retried; a count of zero is handled as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return "cannot write " + temporary.string() + ": " + errno_text(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // fsync puts the bytes on disk before the rename makes them visible; each failure path unlinks
  // the temporary file, so no .tmp file stays behind.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return "cannot write " + temporary.string() + ": " + errno_text(error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return "cannot rename to " + target.string() + ": " + errno_text(error);
  }
  return std::nullopt;
}

}  // namespace

AutostartEntry::AutostartEntry(std::string identifier, std::string display_name, fs::path folder)
    : identifier_(std::move(identifier)),
      display_name_(std::move(display_name)),
      folder_(std::move(folder)) {}

fs::path AutostartEntry::default_folder() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require; with HOME
  // unset the result is the relative path .config/autostart.
  if (config_home && fs::path(config_home).is_absolute())
    return fs::path(config_home) / "autostart";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".config" / "autostart";
}

std::optional<fs::path> AutostartEntry::running_executable() {
  std::error_code error;
  std::string path = fs::read_symlink("/proc/self/exe", error).string();
  if (error) return std::nullopt;
  // A program replaced on disk while it runs (an upgrade) reads "<path> (deleted)"; what starts at
  // the next login is the one now at <path>.
  constexpr std::string_view kReplaced = " (deleted)";
  if (path.ends_with(kReplaced)) path.resize(path.size() - kReplaced.size());
  return fs::path(path);
}

fs::path AutostartEntry::path() const {
  return folder_ / (identifier_ + ".desktop");
}

bool AutostartEntry::exists() const {
  std::error_code error;
  // An unsafe identifier counts as no entry without touching the disk, and a filesystem error also
  // reads as false.
  return is_safe_identifier(identifier_) && fs::is_regular_file(path(), error);
}

std::optional<std::string> AutostartEntry::exec_line(const fs::path& executable) {
  const std::string text = executable.string();
  if (!executable.is_absolute() || has_control_character(text)) return std::nullopt;
  // Inside double quotes the characters " ` $ and \ take a backslash; "%" is doubled since the
  // Exec key reads field codes. The backslashes are then escaped again as the string value needs.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  // For /opt/a$b%c the first pass gives "/opt/a\$b%%c" with its quotes, and this pass doubles the
  // backslash to "/opt/a\\$b%%c".
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::optional<std::string> AutostartEntry::set_enabled(bool enabled, const fs::path& executable) {
  // The check runs before either branch, so a bad name neither writes nor removes anything.
  if (!is_safe_identifier(identifier_)) return "not a usable entry name: " + identifier_;
  return enabled ? write(executable) : remove();
}

std::optional<std::string> AutostartEntry::write(const fs::path& executable) const {
  const auto exec = exec_line(executable);
  if (!exec) return "cannot start " + executable.string() + " from a desktop entry";
  std::string name = display_name_;
  // A line break in the name would start new keys in the entry, so such a name falls back to the
  // identifier.
  if (has_control_character(name)) name = identifier_;
  std::error_code error;
  // This creates the folder and any missing parents; a folder that already exists is no error.
  fs::create_directories(folder_, error);
  if (error) return "cannot create " + folder_.string() + ": " + error.message();
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + *exec +
                           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return write_atomically(path(), text);
}

std::optional<std::string> AutostartEntry::remove() const {
  std::error_code error;
  // A missing file returns false without setting the error, so turning off an absent entry
  // succeeds.
  fs::remove(path(), error);
  if (error) return "cannot remove " + path().string() + ": " + error.message();
  return std::nullopt;
}

}  // namespace platform::core
