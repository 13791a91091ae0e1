#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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

// Lowers the size a file of this process may reach, for the life of a scope; a write beyond it
// fails (EFBIG) rather than stopping the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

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
  std::sort(names.begin(), names.end());
  // The lock file stays: writers in other processes take their turns on it.
  EXPECT_EQ(names, (std::vector<std::string>{"defaults.json", "defaults.json.lock"}));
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
    if (entry.path().extension() == ".lock") continue;
    EXPECT_EQ(entry.path(), file) << "no temporary file is left behind";
  }
}

// The file size limit makes every write past its first bytes fail once the file is open: the
// store answers no and the file on disk is the old one, whole.
TEST_F(UserDefaultsTest, AWriteFailingAfterTheOpenLeavesTheOldFileWhole) {
  UserDefaults defaults(file, "b");
  ASSERT_TRUE(defaults.store_setting("name", std::string("first")));
  const std::string before = read_file(file);
  {
    quorbly::test_support::LogCapture log;
    FileSizeLimit limit(8);
    EXPECT_FALSE(defaults.store_setting("name", std::string(4096, 'x')));
  }
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(UserDefaults(file, "b").read_setting("name"), SettingValue(std::string("first")));
}

// A value from outside that is not UTF-8 (a microphone's id, say) never makes a write throw.
TEST_F(UserDefaultsTest, TextThatIsNotUtf8IsStoredWithoutThrowing) {
  UserDefaults defaults(file, "b");
  bool stored = false;
  EXPECT_NO_THROW(stored = defaults.store_setting("id", std::string("mic-\xff\xfe")));
  EXPECT_TRUE(stored);
  EXPECT_TRUE(UserDefaults(file, "b").read_setting("id").has_value());
}

// Two stores on one file (two processes, or two instances in one): a write changes its own key
// in what is on disk, so neither loses what the other stored, removals included.
TEST_F(UserDefaultsTest, TwoStoresOnOneFileKeepEachOthersKeys) {
  UserDefaults first(file, "b");
  UserDefaults second(file, "b");
  EXPECT_TRUE(first.store_setting("launch_on_login", true));
  EXPECT_TRUE(second.store_setting("selected_area", std::vector<double>{1, 2, 3, 4}));
  EXPECT_TRUE(first.store_setting("auto_copy_to_clipboard", false));
  EXPECT_TRUE(second.store_setting("launch_on_login", std::nullopt));

  UserDefaults reopened(file, "b");
  EXPECT_EQ(reopened.read_setting("selected_area"), SettingValue(std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(reopened.read_setting("auto_copy_to_clipboard"), SettingValue(false));
  EXPECT_EQ(reopened.read_setting("launch_on_login"), std::nullopt);
  // A store also picks up what the other wrote before it.
  EXPECT_EQ(first.read_setting("selected_area"), SettingValue(std::vector<double>{1, 2, 3, 4}));
}

TEST_F(UserDefaultsTest, StoresRacingOnOneFileLoseNoKey) {
  constexpr int kStores = 4;
  constexpr int kKeysEach = 25;
  std::vector<std::unique_ptr<UserDefaults>> stores;
  for (int s = 0; s < kStores; ++s)
    stores.push_back(std::make_unique<UserDefaults>(file, "b"));
  std::vector<std::thread> writers;
  for (int s = 0; s < kStores; ++s) {
    writers.emplace_back([&, s] {
      for (int k = 0; k < kKeysEach; ++k)
        EXPECT_TRUE(stores[s]->store_setting(std::to_string(s) + "_" + std::to_string(k), 1.0));
    });
  }
  for (auto& writer : writers)
    writer.join();
  UserDefaults reopened(file, "b");
  for (int s = 0; s < kStores; ++s) {
    for (int k = 0; k < kKeysEach; ++k) {
      const std::string name = std::to_string(s) + "_" + std::to_string(k);
      EXPECT_EQ(reopened.read_setting(name), SettingValue(1.0)) << name;
    }
  }
}

// Another writer left an unreadable file after this store was opened: it is moved aside on the
// next write, not overwritten, and the write goes on with what this store knows.
TEST_F(UserDefaultsTest, AFileThatTurnsUnreadableIsKeptAsideOnTheNextWrite) {
  UserDefaults defaults(file, "b");
  ASSERT_TRUE(defaults.store_setting("kept", true));
  std::ofstream(file) << "not json";
  std::vector<std::string> logged;
  set_system_log_sink([&](const std::string& text) { logged.push_back(text); });
  EXPECT_TRUE(defaults.store_setting("flag", true));
  set_system_log_sink(nullptr);
  EXPECT_EQ(logged.size(), 1u);
  ASSERT_FALSE(defaults.set_aside_path().empty());
  EXPECT_EQ(read_file(defaults.set_aside_path()), "not json");
  UserDefaults reopened(file, "b");
  EXPECT_EQ(reopened.read_setting("kept"), SettingValue(true));
  EXPECT_EQ(reopened.read_setting("flag"), SettingValue(true));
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
