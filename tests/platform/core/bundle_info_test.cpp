/*
 * Checks how BundleInfo picks the resources folder for a given executable path, covering an
 * install prefix, a resources folder next to the program, the build folder and lookalikes of it.
 * It also checks that this test program, run from the build folder, resolves to the checkout's
 * images.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/bundle_info.h"
#include "tests/support/child_process.h"

namespace platform::core {
namespace {

namespace fs = std::filesystem;

TEST(BundleInfo, ResourcesAreFoundFromWhereTheProgramIs) {
  const fs::path dir = quorbly::test_support::make_temp_dir("bundle-info");
  fs::create_directories(dir / "installed" / "bin");
  fs::create_directories(dir / "installed" / "share" / "quorbly" / "images");
  fs::create_directories(dir / "beside" / "resources");
  // As /proc/self/exe gives it: without symbolic links.
  const fs::path build = fs::weakly_canonical(QUORBLY_BINARY_DIR);
  const fs::path checkout = fs::path(QUORBLY_SOURCE_DIR) / "resources";
  struct Case {
    const char* name;
    fs::path executable;
    fs::path expected;
  };
  // The last case differs from the build folder only by a suffix on the folder name, so it must
  // not resolve to the checkout.
  const Case cases[] = {
      {"installed in a prefix", dir / "installed" / "bin" / "quorbly",
       dir / "installed" / "share" / "quorbly"},
      {"resources beside it", dir / "beside" / "quorbly", dir / "beside" / "resources"},
      {"in the build folder", build / "app" / "quorbly", checkout},
      // Outside the build folder the checkout is never read: the missing install shows.
      {"elsewhere, nothing installed", "/nonexistent-prefix/bin/quorbly",
       "/nonexistent-prefix/share/quorbly"},
      {"a folder whose name only begins like the build folder's",
       fs::path(build.string() + "-other") / "bin" / "quorbly",
       fs::path(build.string() + "-other") / "share" / "quorbly"},
  };
  for (const Case& c : cases) {
    // The case name is streamed into the failure message so a mismatch says which layout failed.
    EXPECT_EQ(BundleInfo::resources_path_for(c.executable), c.expected) << c.name;
  }
  fs::remove_all(dir);
}

TEST(BundleInfo, ThisTestProgramReadsTheCheckoutsImages) {
  EXPECT_TRUE(
      fs::is_regular_file(fs::path(BundleInfo::resources_path()) / "images" / "menu_icon.svg"));
}

}  // namespace
}  // namespace platform::core
