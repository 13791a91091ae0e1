#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace platform::core {

// A part of this program built as a module of its own (a shared object with one entry function),
// loaded with dlopen the first time it is needed and kept for the rest of the run: its libraries
// then cost nothing until that moment. The module takes the platform core from the program, which
// exports it (see `quorbly_loads_module` in cmake/QuorblyTargets.cmake).
class LoadableModule {
 public:
  // `description` names the module in failures ("The recording library"); `file_name` is its
  // file, looked for in `places` in turn; `entry_name` is its entry function, which takes nothing
  // and returns the module's interface.
  LoadableModule(std::string description, std::string file_name,
                 std::vector<std::filesystem::path> places, std::string entry_name);

  // Where a module of the program at `executable` is: beside it (a build folder), else
  // <prefix>/lib/quorbly/ for <prefix>/bin/quorbly.
  static std::vector<std::filesystem::path> places_for(const std::filesystem::path& executable,
                                                       const std::string& file_name);

  // The interface the entry returned, the module being loaded at the first call; null with the
  // reason in `error` when it cannot be. From any thread.
  template <class Interface>
  Interface* get(std::string& error) {
    return static_cast<Interface*>(load(error));
  }

 private:
  void* load(std::string& error);

  const std::string description_;
  const std::string file_name_;
  const std::vector<std::filesystem::path> places_;
  const std::string entry_name_;
  std::mutex mutex_;  // guards the loading and its outcome
  bool tried_ = false;
  void* interface_ = nullptr;
  std::string error_;
};

}  // namespace platform::core
