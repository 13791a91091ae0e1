#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::core {

// A login item on an XDG desktop: a desktop entry in the user's autostart folder, which the
// session starts when the user logs in. The entry is written atomically (temporary file, fsync,
// rename) and removed when turned off.
class AutostartEntry {
 public:
  // `identifier` names the file ("<identifier>.desktop"); only letters, digits, ".", "-" and "_".
  AutostartEntry(std::string identifier, std::string display_name,
                 std::filesystem::path folder = default_folder());

  // $XDG_CONFIG_HOME/autostart when that is an absolute path, else ~/.config/autostart.
  static std::filesystem::path default_folder();
  // The running program's own path, also after it was replaced on disk while it runs.
  static std::optional<std::filesystem::path> running_executable();

  std::filesystem::path path() const;
  // Whether the entry is in place: a file the session reads at login.
  bool exists() const;
  // Writes an entry that starts `executable`, or removes it. The failure's reason, or nothing.
  std::optional<std::string> set_enabled(bool enabled, const std::filesystem::path& executable);

  // The Exec value that runs the program with no arguments: quoted and escaped as desktop
  // entries require. Nothing for a path that cannot be written there (relative, line breaks).
  static std::optional<std::string> exec_line(const std::filesystem::path& executable);

 private:
  std::optional<std::string> write(const std::filesystem::path& executable) const;
  std::optional<std::string> remove() const;

  std::string identifier_;
  std::string display_name_;
  std::filesystem::path folder_;
};

}  // namespace platform::core
