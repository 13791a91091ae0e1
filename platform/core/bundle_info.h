#pragma once

#include <string>

namespace platform::core {

// The application's name, identifier and version, set by the build.
struct BundleInfo {
  static const std::string& name();
  static const std::string& identifier();
  static const std::string& version();
  // Folder of the installed resources (images, desktop files): beside the binary, or the source
  // tree's resources/ in a build folder.
  static std::string resources_path();
};

}  // namespace platform::core
