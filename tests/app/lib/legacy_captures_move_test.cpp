// The recordings earlier versions kept under ~/Library/Application Support move to the data
// folder at launch, whole, also when an earlier move was cut short or went to another disk.
#include "app/lib/legacy_captures_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "app/lib/recording_journal.h"
#include "app/models/screencast.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_environment.h"

namespace quorbly {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnvironment;

// Every file under a folder, by its path inside it, with its content.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    found[fs::relative(it->path(), folder).string()] = text.str();
  }
  return found;
}

void write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// What an earlier version left: an unfinished recording (its journal and chunks) and the
// folder of another one.
const std::map<std::string, std::string> kLeft = {
    {"42.journal", R"({"screencast_id":"42","user_id":"7","run":"an earlier run","recorded":[1,2],)"
                   R"("compressed":[1],"uploaded":[],"final_chunk":null,"done_reported":false})"},
    {"42/chunks/1.mov", "chunk one"},
    {"42/chunks/2.mov", "chunk two, cut"},
    {"42/chunks/compressed/1.mp4", "chunk one, exported"},
    {"43/chunks/1.mov", "another"},
};

struct MoveCase {
  const char* name;
  // Already at the new place when the move begins (an earlier move cut short).
  std::map<std::string, std::string> already_moved;
  // Left at the old place afterwards: a file whose new place holds something else.
  std::map<std::string, std::string> stays;
  // Whether the files already moved are still at the old place too (copied to another disk, not
  // yet removed).
  bool old_copies_left = false;
};

class LegacyCapturesMoveTest : public ::testing::TestWithParam<MoveCase> {
 protected:
  fs::path home = test_support::make_temp_dir("legacy-captures-home");
  ScopedEnvironment home_variable{"HOME", home.string()};
  ScopedEnvironment data_variable{"XDG_DATA_HOME", std::nullopt};
  fs::path old_place = home / "Library" / "Application Support" / "Quorbly" / "Captures";
  fs::path new_place = home / ".local" / "share" / "quorbly" / "captures";
};

TEST_P(LegacyCapturesMoveTest, EverythingEndsAtTheNewPlaceAndNothingIsLost) {
  const MoveCase& c = GetParam();
  for (const auto& [name, content] : kLeft) {
    // What an earlier move took is no longer at the old place, unless its removal was cut short.
    if (!c.already_moved.count(name) || c.old_copies_left || c.already_moved.at(name) != content)
      write(old_place / name, content);
  }
  for (const auto& [name, content] : c.already_moved)
    write(new_place / name, content);

  LegacyCapturesMove::run();

  auto expected = kLeft;
  for (const auto& [name, content] : c.stays)
    expected[name] = c.already_moved.at(name);  // the new place keeps its own
  EXPECT_EQ(files_under(new_place), expected);
  EXPECT_EQ(files_under(old_place), c.stays);
  EXPECT_EQ(fs::exists(home / "Library"), !c.stays.empty()) << "the old folders go once empty";
  EXPECT_EQ(mode_of(home / ".local" / "share" / "quorbly"), 0700u);
  EXPECT_EQ(mode_of(new_place), 0700u);
  // The recording left unfinished is taken up from its new place.
  auto unfinished = RecordingJournal::unfinished_of("7");
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0]->road().recorded, (std::set<int>{1, 2}));

  LegacyCapturesMove::run();  // the next launch changes nothing
  EXPECT_EQ(files_under(new_place), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, LegacyCapturesMoveTest,
    ::testing::Values(MoveCase{"Fresh", {}, {}},
                      MoveCase{"FolderAlreadyThere", {{"43/chunks/1.mov", "another"}}, {}},
                      MoveCase{"FilesCopiedNotYetRemoved",
                               {{"42/chunks/1.mov", "chunk one"},
                                {"42.journal", kLeft.at("42.journal")}},
                               {},
                               true},
                      MoveCase{"FileMovedOldOneGone", {{"42/chunks/2.mov", "chunk two, cut"}}, {}},
                      MoveCase{"AnotherFileOfThatName",
                               {{"43/chunks/1.mov", "written since"}},
                               {{"43/chunks/1.mov", "another"}}}),
    [](const auto& move_case) { return std::string(move_case.param.name); });

// The data folder on another disk: every file is copied whole, then the old one goes.
TEST(LegacyCapturesMoveToAnotherDiskTest, CopiesEachFileWholeThenRemovesIt) {
  const fs::path home = test_support::make_temp_dir("legacy-captures-home");
  const fs::path other_disk = "/dev/shm";
  struct stat home_info {};
  struct stat other_info {};
  if (::stat(home.c_str(), &home_info) != 0 || ::stat(other_disk.c_str(), &other_info) != 0 ||
      home_info.st_dev == other_info.st_dev) {
    GTEST_SKIP() << "no second file system at " << other_disk;
  }
  const fs::path data = other_disk / ("quorbly-move-test-" + home.filename().string());
  ScopedEnvironment home_variable{"HOME", home.string()};
  ScopedEnvironment data_variable{"XDG_DATA_HOME", data.string()};
  const fs::path old_place = home / "Library" / "Application Support" / "Quorbly" / "Captures";
  for (const auto& [name, content] : kLeft)
    write(old_place / name, content);

  LegacyCapturesMove::run();

  EXPECT_EQ(files_under(data / "quorbly" / "captures"), kLeft);
  EXPECT_FALSE(fs::exists(home / "Library"));
  fs::remove_all(data);
}

}  // namespace
}  // namespace quorbly
