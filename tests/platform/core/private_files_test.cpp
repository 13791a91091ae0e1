/*
 * Tests make_private_folder and create_private_file, which return an empty string on success and
 * an error text otherwise. New folders come out 0700 and files 0600, whatever the umask. Existing
 * ones are tightened and keep their content, and folders above the target keep their modes. Each
 * test gets its own temporary folder under a umask of 022.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/private_files.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using platform::core::create_private_file;
using platform::core::make_private_folder;

// Uses lstat, so a symlink reports its own mode rather than its target's. The 07777 mask keeps the
// permission and special bits and drops the file type.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Runs with the usual umask of 022, under which plain creation gives others read access.
class PrivateFilesTest : public ::testing::Test {
 protected:
  // Under 022, plain creation would give 0755 or 0644, so a 0700 or 0600 result shows that the
  // code sets the mode itself.
  void SetUp() override { old_umask = ::umask(022); }
  void TearDown() override { ::umask(old_umask); }

  fs::path folder = quorbly::test_support::make_temp_dir("private-files");
  mode_t old_umask = 0;
};

TEST_F(PrivateFilesTest, MissingFoldersAreMadeForTheUserAlone) {
  const fs::path deep = folder / "Captures" / "42" / "chunks";
  const unsigned above = mode_of(folder);
  // The trailing slash must still produce all three new levels.
  EXPECT_EQ(make_private_folder(deep.string() + "/"), "");
  EXPECT_EQ(mode_of(folder / "Captures"), 0700u);
  EXPECT_EQ(mode_of(folder / "Captures" / "42"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_EQ(mode_of(folder), above) << "folders above that were there are left as they were";
}

TEST_F(PrivateFilesTest, AFolderThatWasOpenIsClosedButFoldersAboveAreLeftAlone) {
  fs::create_directories(folder / "open" / "inner");
  fs::permissions(folder / "open", fs::perms(0755));
  fs::permissions(folder / "open" / "inner", fs::perms(0755));
  EXPECT_EQ(make_private_folder(folder / "open" / "inner"), "");
  EXPECT_EQ(mode_of(folder / "open" / "inner"), 0700u);
  // Only the named folder is closed; its parent stays at 0755.
  EXPECT_EQ(mode_of(folder / "open"), 0755u);
}

TEST_F(PrivateFilesTest, FilesAreCreatedOrMadePrivateKeepingTheirContent) {
  EXPECT_EQ(create_private_file(folder / "new.mov"), "");
  EXPECT_EQ(mode_of(folder / "new.mov"), 0600u);

  std::ofstream(folder / "old.mov") << "recorded";
  fs::permissions(folder / "old.mov", fs::perms(0644));
  EXPECT_EQ(create_private_file(folder / "old.mov"), "");
  EXPECT_EQ(mode_of(folder / "old.mov"), 0600u);
  std::ifstream in(folder / "old.mov");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "recorded");
}

TEST_F(PrivateFilesTest, FailuresAreReportedWithThePathAndDevicesAreLeftAlone) {
  // The parent folder does not exist, so the error must name the path.
  EXPECT_NE(create_private_file(folder / "missing" / "1.mov").find("missing/1.mov"),
            std::string::npos);
  // A device the path leads to is written to as it is, never changed.
  const unsigned device_mode = mode_of("/dev/null");
  // Through this symlink the file already exists as /dev/null. Success is expected, and the
  // device's own mode must stay as it was.
  fs::create_symlink("/dev/null", folder / "null.mov");
  EXPECT_EQ(create_private_file(folder / "null.mov"), "");
  EXPECT_EQ(mode_of("/dev/null"), device_mode);
  std::ofstream(folder / "plain") << "x";
  // "plain" is a file, so no folder can be made below it and an error text is expected.
  EXPECT_NE(make_private_folder(folder / "plain" / "below"), "");
}

}  // namespace
