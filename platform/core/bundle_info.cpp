/*
 * Gives the name, identifier and version set by the build, each made once on first call. It also
 * finds the resources folder from the running executable's location, and falls back to the
 * checkout's resources when the executable cannot be found.
 */
#include "platform/core/bundle_info.h"

#include <algorithm>

#include "platform/core/autostart_entry.h"

namespace platform::core {

namespace fs = std::filesystem;

namespace {

bool is_within(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  // Only the folder is resolved through symlinks; the executable's path is just normalized.
  const fs::path root = fs::weakly_canonical(folder, error);
  if (error || root.empty()) return false;
  const fs::path inner = path.lexically_normal();
  auto [root_end, inner_end] = std::mismatch(root.begin(), root.end(), inner.begin(), inner.end());
  // A trailing separator leaves an empty last element.
  return root_end == root.end() || (std::next(root_end) == root.end() && root_end->empty());
}

}  // namespace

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
  const std::optional<fs::path> executable = AutostartEntry::running_executable();
  if (!executable) return QUORBLY_SOURCE_RESOURCES;
  return resources_path_for(*executable).string();
}

fs::path BundleInfo::resources_path_for(const fs::path& executable) {
  const fs::path beside = executable.parent_path() / "resources";
  const fs::path installed = executable.parent_path().parent_path() / "share" / "quorbly";
  std::error_code error;
  if (fs::is_directory(beside, error)) return beside;
  if (fs::is_directory(installed, error)) return installed;
  if (is_within(executable, QUORBLY_BUILD_DIR)) return QUORBLY_SOURCE_RESOURCES;
  return installed;
}

}  // namespace platform::core
