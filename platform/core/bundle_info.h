#pragma once

#include <filesystem>
#include <string>

namespace platform::core {

// The application's name, identifier and version, set by the build.
struct BundleInfo {
  static const std::string& name();
  static const std::string& identifier();
  static const std::string& version();
  // Folder of the resources (images) of the running program: see resources_path_for().
  static std::string resources_path();
  // Where the program at `executable` finds its resources: "resources" beside it, else
  // <prefix>/share/quorbly for <prefix>/bin/quorbly, else, for a program inside the build folder,
  // the checkout's resources/. An installed program never reads the checkout, so a missing
  // install shows instead of going unnoticed; it is then given the folder it should have had.
  static std::filesystem::path resources_path_for(const std::filesystem::path& executable);
};

}  // namespace platform::core
