#include "platform/core/bundle_info.h"

#include <unistd.h>

#include <filesystem>

namespace platform::core {

const std::string& BundleInfo::name() {
  static const std::string value = QUORBLY_BUNDLE_NAME;
  return value;
}

const std::string& BundleInfo::identifier() {
  static const std::string value = QUORBLY_BUNDLE_IDENTIFIER;
  return value;
}

const std::string& BundleInfo::version() {
  static const std::string value = QUORBLY_BUNDLE_VERSION;
  return value;
}

std::string BundleInfo::resources_path() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (fs::path candidate : {executable.parent_path() / "resources",
                               executable.parent_path().parent_path() / "share" / "quorbly"}) {
      if (fs::is_directory(candidate, error)) return candidate.string();
    }
  }
  return QUORBLY_SOURCE_RESOURCES;
}

}  // namespace platform::core
