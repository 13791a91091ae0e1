#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::core {

// Property-list values a setting may hold.
using SettingValue = std::variant<bool, double, std::string, std::vector<double>>;

// The user's settings: a JSON file in the user's configuration folder. A setting named N is kept
// under the key "<bundle identifier>_N". Every store is written through to disk (temporary file,
// fsync, rename) before it returns, merged with what is on disk under a lock on "<file>.lock", so
// stores in other processes (or other instances) on the same file keep each other's keys. A file
// that cannot be read is moved aside, reported and never overwritten in place.
class UserDefaults {
 public:
  UserDefaults(std::filesystem::path file, std::string bundle_identifier);
  ~UserDefaults();

  // The file of this application's settings, in $XDG_CONFIG_HOME (or ~/.config)/<bundle name>/.
  static std::filesystem::path standard_file();
  // The settings in standard_file(), unless a test installed its own.
  static UserDefaults& standard();
  // Tests point the application at their own store.
  static void set_standard(std::shared_ptr<UserDefaults> defaults);

  std::string key_for(const std::string& name) const;
  std::optional<SettingValue> read_setting(const std::string& name) const;
  // Storing nothing removes the setting. Returns false (and logs) when the disk write failed; the
  // value is still kept for this run.
  bool store_setting(const std::string& name, const std::optional<SettingValue>& value);

  // Set when the file existed but could not be read (at start, or found so at a write); it was
  // moved to `set_aside_path`.
  const std::string& load_error() const { return load_error_; }
  const std::filesystem::path& set_aside_path() const { return set_aside_path_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  void load();
  std::filesystem::path lock_file() const;
  // The file's settings (none stored when it is missing). An unreadable file is moved aside and
  // reported, and `if_set_aside` stands for it; nothing when it could not be moved either.
  // Called under the file lock.
  std::optional<nlohmann::json> read_from_disk(const nlohmann::json& if_set_aside);
  bool write_to_disk(const nlohmann::json& contents);

  std::filesystem::path file_;
  std::string bundle_identifier_;
  mutable std::mutex mutex_;
  // Behind a pointer so that the many users of this header need not parse the JSON library.
  std::unique_ptr<nlohmann::json> values_;
  std::string load_error_;
  std::filesystem::path set_aside_path_;
};

}  // namespace platform::core
