/*
 * Finds a module's file among candidate paths, opens it with dlopen, looks up its entry function
 * and calls it once. The interface or the failure message is cached under a mutex, so every later
 * call, from any thread, gets the same outcome without trying again.
 */
#include "platform/core/loadable_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>

#include "platform/core/log.h"

namespace platform::core {

LoadableModule::LoadableModule(std::string description, std::string file_name,
                               std::vector<std::filesystem::path> places, std::string entry_name)
    : description_(std::move(description)),
      file_name_(std::move(file_name)),
      places_(std::move(places)),
      entry_name_(std::move(entry_name)) {}

std::vector<std::filesystem::path> LoadableModule::places_for(
    const std::filesystem::path& executable, const std::string& file_name) {
  const std::filesystem::path folder = executable.parent_path();
  // For an executable /opt/x/bin/app and m.so, this gives /opt/x/bin/m.so, then
  // /opt/x/lib/quorbly/m.so.
  return {folder / file_name, folder.parent_path() / "lib" / "quorbly" / file_name};
}

void* LoadableModule::load(std::string& error) {
  using Entry = void* (*)();
  std::lock_guard lock(mutex_);
  // Only the first call searches and loads; a failure is remembered, so a module missing at first
  // stays missing for the run.
  if (!tried_) {
    tried_ = true;
    std::error_code ignored;
    auto place = std::find_if(places_.begin(), places_.end(), [&](const auto& path) {
      // A path that cannot be checked counts as absent.
      return std::filesystem::exists(path, ignored);
    });
    if (place == places_.end()) {
      error_ = description_ + " (" + file_name_ + ") is not installed";
    } else if (void* handle = ::dlopen(place->c_str(), RTLD_NOW | RTLD_LOCAL); !handle) {
      // Never closed once open: its threads and its libraries' registrations last for the run.
      const char* why = ::dlerror();
      error_ = description_ + " could not be loaded: " + std::string(why ? why : "");
    } else if (auto entry = reinterpret_cast<Entry>(::dlsym(handle, entry_name_.c_str())); !entry) {
      error_ = description_ + " " + place->string() + " has no entry " + entry_name_;
    } else {
      interface_ = entry();
      trace("Loaded " + place->string());
    }
    if (!interface_) system_log(error_);
  }
  error = error_;
  return interface_;
}

}  // namespace platform::core
