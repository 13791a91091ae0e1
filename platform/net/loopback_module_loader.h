#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/loadable_module.h"
#include "platform/net/loopback_module.h"

namespace platform::net {

// The redirect listener in its own module, loaded with dlopen when a sign-in first needs it and
// kept loaded for the rest of the run. Until then the application holds neither the HTTP server
// library nor OpenSSL. A module that cannot be loaded gives listeners that fail to start with the
// reason, so the sign-in fails with it.
//
// The program that loads the module exports the platform core to it (`quorbly_loads_module` in
// CMake): the module uses the program's copy.
class LoopbackModuleLoader final : public LoopbackModule {
 public:
  // The module's file name, and the name of its entry function.
  static constexpr const char* kFileName = "libquorbly_loopback.so";
  static constexpr const char* kEntryName = "quorbly_loopback_module";

  // The places tried in turn: the first file that exists is loaded.
  explicit LoopbackModuleLoader(std::vector<std::filesystem::path> candidates);
  // Where the module of the program at `executable` is (LoadableModule::places_for).
  static std::vector<std::filesystem::path> places_for(const std::filesystem::path& executable);

  std::unique_ptr<RedirectListener> make_redirect_listener(
      std::string path, RedirectListener::Handler handler) override;

 private:
  core::LoadableModule module_;
};

}  // namespace platform::net
