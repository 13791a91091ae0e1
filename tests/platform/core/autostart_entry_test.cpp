#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/autostart_entry.h"
#include "tests/support/child_process.h"

namespace platform::core {
namespace {

namespace fs = std::filesystem;

// An upgrade replaces the installed binary while it runs: the login item it writes afterwards
// must still start the binary at that path.
TEST(AutostartEntry, AProgramReplacedWhileItRunsStillNamesItsPath) {
  const fs::path dir = fs::weakly_canonical(quorbly::test_support::make_temp_dir("replaced"));
  const fs::path program = dir / "bin" / "quorbly";
  fs::create_directories(program.parent_path());
  fs::copy_file(QUORBLY_RUNNING_EXECUTABLE_CHILD, program);
  quorbly::test_support::ChildProcess child({program.string(), dir.string()}, {}, dir / "out.log");
  ASSERT_TRUE(quorbly::test_support::wait_until([&] { return fs::exists(dir / "started"); }));
  fs::remove(program);
  fs::copy_file(QUORBLY_RUNNING_EXECUTABLE_CHILD, program);
  std::ofstream(dir / "go").close();
  ASSERT_EQ(child.wait(std::chrono::seconds(30)), 0);
  std::ifstream out(dir / "out.log");
  std::string reported;
  std::getline(out, reported);
  EXPECT_EQ(reported, program.string());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform::core
