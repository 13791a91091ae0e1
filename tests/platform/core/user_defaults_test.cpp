#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/user_defaults.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"

namespace platform::core {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  fs::path dir = quorbly::test_support::make_temp_dir("defaults");
  fs::path file = dir / "Quorbly" / "defaults.json";
};

TEST_F(UserDefaultsTest, EveryValueTypeSurvivesAReopen) {
  {
    UserDefaults defaults(file, "com.example.App");
    EXPECT_TRUE(defaults.store_setting("flag", false));
    EXPECT_TRUE(defaults.store_setting("text", std::string("no_audio")));
    EXPECT_TRUE(defaults.store_setting("number", 2.5));
    EXPECT_TRUE(defaults.store_setting("area", std::vector<double>{10, 20, 300, 400}));
  }
  // Each store was on disk before it returned: a fresh reader sees all of them.
  UserDefaults reopened(file, "com.example.App");
  EXPECT_EQ(reopened.read_setting("flag"), SettingValue(false));
  EXPECT_EQ(reopened.read_setting("text"), SettingValue(std::string("no_audio")));
  EXPECT_EQ(reopened.read_setting("number"), SettingValue(2.5));
  EXPECT_EQ(reopened.read_setting("area"), SettingValue(std::vector<double>{10, 20, 300, 400}));
  EXPECT_EQ(reopened.read_setting("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, KeysCarryTheBundleIdentifierSoAppsDoNotShareSettings) {
  UserDefaults first(file, "com.example.First");
  first.store_setting("auto_copy_to_clipboard", false);
  EXPECT_NE(read_file(file).find("\"com.example.First_auto_copy_to_clipboard\""),
            std::string::npos);
  UserDefaults second(file, "com.example.Second");
  EXPECT_EQ(second.read_setting("auto_copy_to_clipboard"), std::nullopt);
}

TEST_F(UserDefaultsTest, StoringNothingRemovesTheSetting) {
  UserDefaults defaults(file, "b");
  defaults.store_setting("selected_area", std::vector<double>{1, 2, 3, 4});
  defaults.store_setting("selected_area", std::nullopt);
  EXPECT_EQ(UserDefaults(file, "b").read_setting("selected_area"), std::nullopt);
}

TEST_F(UserDefaultsTest, WritesLeaveNoTemporaryFilesBehind) {
  UserDefaults defaults(file, "b");
  for (int i = 0; i < 5; ++i)
    defaults.store_setting("n", double(i));
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(file.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});
}

TEST_F(UserDefaultsTest, ACorruptFileIsReportedAndKeptAsideNotOverwritten) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "{ \"b_flag\": tru";
  quorbly::test_support::LogCapture log;
  UserDefaults defaults(file, "b");

  EXPECT_FALSE(defaults.load_error().empty());
  ASSERT_EQ(log.logs().size(), 1u);
  EXPECT_EQ(read_file(defaults.set_aside_path()), "{ \"b_flag\": tru");
  EXPECT_EQ(defaults.read_setting("flag"), std::nullopt);

  EXPECT_TRUE(defaults.store_setting("flag", true));
  EXPECT_EQ(UserDefaults(file, "b").read_setting("flag"), SettingValue(true));
  EXPECT_EQ(read_file(defaults.set_aside_path()), "{ \"b_flag\": tru") << "the original is kept";
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndTheValueKeptForThisRun) {
  UserDefaults defaults(file, "b");
  fs::create_directories(file);  // a folder where the file should be: the rename must fail
  quorbly::test_support::LogCapture log;
  EXPECT_FALSE(defaults.store_setting("flag", true));
  EXPECT_EQ(log.logs().size(), 1u);
  EXPECT_EQ(defaults.read_setting("flag"), SettingValue(true));
  for (auto& entry : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path(), file) << "no temporary file is left behind";
  }
}

TEST_F(UserDefaultsTest, ValuesOfOtherKindsReadAsUnset) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"({"b_obj": {"a": 1}, "b_mixed": [1, "x"], "b_null": null})";
  UserDefaults defaults(file, "b");
  EXPECT_TRUE(defaults.load_error().empty());
  EXPECT_EQ(defaults.read_setting("obj"), std::nullopt);
  EXPECT_EQ(defaults.read_setting("mixed"), std::nullopt);
  EXPECT_EQ(defaults.read_setting("null"), std::nullopt);
}

}  // namespace
}  // namespace platform::core
