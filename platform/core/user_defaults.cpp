#include "platform/core/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/bundle_info.h"
#include "platform/core/json_text.h"
#include "platform/core/log.h"
#include "platform/core/private_files.h"

namespace platform::core {

namespace fs = std::filesystem;

namespace {

std::mutex standard_mutex;
std::shared_ptr<UserDefaults> standard_defaults;

fs::path configuration_folder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
  return fs::temp_directory_path();
}

std::optional<SettingValue> from_json(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::vector<double> numbers;
    for (const auto& item : value) {
      if (!item.is_number()) return std::nullopt;
      numbers.push_back(item.get<double>());
    }
    return numbers;
  }
  return std::nullopt;
}

nlohmann::json to_json(const SettingValue& value) {
  return std::visit([](const auto& v) { return nlohmann::json(v); }, value);
}

// Writes all of `data` to the descriptor; false on any error.
// An exclusive lock on a lock file beside the settings, held for its lifetime, so that writers in
// this and other processes take their turns at reading, changing and replacing the file.
class FileLock {
 public:
  explicit FileLock(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) return;
    int result;
    do {
      result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    locked_ = result == 0;
    if (!locked_) error_ = errno;
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return locked_; }
  int error() const { return error_; }

 private:
  int fd_;
  bool locked_ = false;
  int error_ = fd_ < 0 ? errno : 0;
};

}  // namespace

UserDefaults::UserDefaults(fs::path file, std::string bundle_identifier)
    : file_(std::move(file)),
      bundle_identifier_(std::move(bundle_identifier)),
      values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {
  load();
}

UserDefaults::~UserDefaults() = default;

fs::path UserDefaults::standard_file() {
  return configuration_folder() / BundleInfo::name() / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
  std::lock_guard lock(standard_mutex);
  if (!standard_defaults)
    standard_defaults = std::make_shared<UserDefaults>(standard_file(), BundleInfo::identifier());
  return *standard_defaults;
}

void UserDefaults::set_standard(std::shared_ptr<UserDefaults> defaults) {
  std::lock_guard lock(standard_mutex);
  standard_defaults = std::move(defaults);
}

std::string UserDefaults::key_for(const std::string& name) const {
  return bundle_identifier_ + "_" + name;
}

fs::path UserDefaults::lock_file() const {
  fs::path lock = file_;
  lock += ".lock";
  return lock;
}

void UserDefaults::load() {
  std::error_code error;
  if (!fs::exists(file_, error)) return;
  FileLock lock(lock_file());
  if (auto contents = read_from_disk(nlohmann::json::object())) *values_ = std::move(*contents);
}

std::optional<nlohmann::json> UserDefaults::read_from_disk(const nlohmann::json& if_set_aside) {
  std::error_code error;
  if (!fs::exists(file_, error)) return nlohmann::json::object();
  // Not a file (a folder, say): nothing to read, and the write will say why it fails.
  if (!fs::is_regular_file(file_, error)) return *values_;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  nlohmann::json parsed = parse_json(contents.str());
  if (!in.bad() && !parsed.is_discarded() && parsed.is_object()) return parsed;

  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  set_aside_path_ = file_;
  set_aside_path_ += ".unreadable-" + std::to_string(stamp);
  fs::rename(file_, set_aside_path_, error);
  load_error_ = "The settings file " + file_.string() + " could not be read; it was kept as " +
                set_aside_path_.string();
  if (error) {
    load_error_ = "The settings file " + file_.string() +
                  " could not be read and could not be moved aside: " + error.message();
    set_aside_path_.clear();
  }
  system_log(load_error_);
  if (error) return std::nullopt;
  return if_set_aside;
}

std::optional<SettingValue> UserDefaults::read_setting(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key_for(name));
  if (it == values_->end()) return std::nullopt;
  return from_json(*it);
}

bool UserDefaults::store_setting(const std::string& name,
                                 const std::optional<SettingValue>& value) {
  auto apply = [&](nlohmann::json& values) {
    if (value) {
      values[key_for(name)] = to_json(*value);
    } else {
      values.erase(key_for(name));
    }
  };
  std::lock_guard lock(mutex_);
  std::error_code error;
  fs::create_directories(file_.parent_path(), error);
  // Read, change this one key, replace: under the lock, so another store's keys are kept.
  FileLock file_lock(lock_file());
  if (!file_lock.locked()) {
    apply(*values_);
    system_log("Could not lock the settings file " + lock_file().string() + ": " +
               std::strerror(file_lock.error()));
    return false;
  }
  auto contents = read_from_disk(*values_);
  if (!contents) {
    // A file that could not be read and could not be moved aside is left alone.
    apply(*values_);
    return false;
  }
  apply(*contents);
  *values_ = *contents;
  return write_to_disk(*values_);
}

bool UserDefaults::write_to_disk(const nlohmann::json& contents) {
  std::error_code ignored;
  fs::create_directories(file_.parent_path(), ignored);
  // Values come from outside (a device's id, say): text that is not UTF-8 is written with
  // replacement characters rather than making the write throw.
  std::string data = contents.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (std::string error = replace_private_file(file_, data); !error.empty()) {
    system_log("Could not write the settings file: " + error);
    return false;
  }
  return true;
}

}  // namespace platform::core
