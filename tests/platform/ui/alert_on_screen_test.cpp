/*
 * Runs the alert child program on a private Xvfb screen, once per parameter set. It waits for the
 * child's report to list each button's screen centre, then acts through xdotool by clicking a
 * button by title or pressing a key. It then checks the answer index the child writes back. In the
 * unasked cases it first types "secret" and Return into the child's text field, and checks that
 * the text stayed there while the alert was up. All cases share one X server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace platform::ui {
namespace {

using quorbly::test_support::ChildProcess;
using quorbly::test_support::XvfbServer;

// A file the child has not written yet reads as an empty string, which the wait below treats as
// not ready.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the person does: click the button with this title, or press a key. An unasked alert comes
// while the person types into another window: what is typed goes on going there.
struct Answering {
  std::vector<std::string> buttons;
  std::string click;  // a button's title, or empty for the key
  std::string key;    // an xdotool key name
  // Index of the button expected back, counted in the order of buttons.
  std::size_t answer;
  bool unasked = false;
};

class AlertOnScreenTest : public ::testing::TestWithParam<Answering> {
 protected:
  // One 1024x768 X server serves every case of the suite.
  static void SetUpTestSuite() { screen_ = new XvfbServer(1024, 768); }
  static void TearDownTestSuite() {
    delete screen_;
    screen_ = nullptr;
  }

  // True only if xdotool exits with 0 within 10 seconds.
  bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{quorbly::test_support::find_program("xdotool")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess run(argv, {{"DISPLAY", screen_->display()}});
    return run.wait(std::chrono::seconds(10)) == 0;
  }

  static XvfbServer* screen_;
};

XvfbServer* AlertOnScreenTest::screen_ = nullptr;

void PrintTo(const Answering& a, std::ostream* os) {
  *os << (a.click.empty() ? "key " + a.key : "click \"" + a.click + "\"");
}

// The alert on a real X screen, answered with the pointer and the keyboard through xdotool.
TEST_P(AlertOnScreenTest, AnswersWhatThePersonPressed) {
  ASSERT_TRUE(screen_->is_ready());
  ASSERT_FALSE(quorbly::test_support::find_program("xdotool").empty());
  const Answering& answering = GetParam();
  std::filesystem::path folder = quorbly::test_support::make_temp_dir("alert_on_screen");
  std::filesystem::path report = folder / "report";
  // The child takes the report path first, then the optional --unasked flag, then the button
  // titles.
  std::vector<std::string> argv{QUORBLY_ALERT_CHILD, report.string()};
  if (answering.unasked) argv.push_back("--unasked");
  argv.insert(argv.end(), answering.buttons.begin(), answering.buttons.end());
  ChildProcess child(argv, {{"DISPLAY", screen_->display()}, {"QT_QPA_PLATFORM", "xcb"}},
                     folder / "child.log");

  // The child writes the report by renaming a finished file, so each read sees a whole report.
  // "answer" without "ready" would mean the alert closed before it reported its buttons. On
  // timeout the child's log is printed.
  ASSERT_TRUE(quorbly::test_support::wait_until([&] {
    std::string text = read_file(report);
    return text.find("ready") != std::string::npos || text.find("answer") != std::string::npos;
  })) << read_file(folder / "child.log");
  std::map<std::string, std::pair<int, int>> centres;
  std::istringstream lines(read_file(report));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    int x = 0;
    int y = 0;
    // Button lines read as "button <x> <y> <title>". The title is the rest of the line, so titles
    // with spaces such as "Yes, delete" survive. The "ready" line leaves kind as "ready" and is
    // skipped.
    words >> kind >> x >> y;
    std::string title;
    std::getline(words >> std::ws, title);
    if (kind == "button") centres[title] = {x, y};
  }
  // Two buttons with the same title would collapse into one map entry and fail this count.
  ASSERT_EQ(centres.size(), answering.buttons.size());

  // An unasked alert never takes the keyboard, so this typing and Return must reach the field and
  // not answer the alert.
  if (answering.unasked) {
    // Typed on, with Return, as someone entering a password would.
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "secret"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
  }
  // In the table, Return answers 0 and Escape answers 1.
  if (answering.click.empty()) {
    ASSERT_TRUE(xdotool({"key", answering.key}));
  } else {
    ASSERT_TRUE(centres.contains(answering.click));
    auto [x, y] = centres[answering.click];
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  }
  // The child exits 0 only after it has written the answer to the report.
  ASSERT_EQ(child.wait(std::chrono::seconds(20)), 0) << read_file(folder / "child.log");
  std::string text = read_file(report);
  EXPECT_NE(text.find("answer " + std::to_string(answering.answer) + "\n"), std::string::npos)
      << text;
  if (answering.unasked) {
    EXPECT_NE(text.find("typed secret\n"), std::string::npos) << text;
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    TwoButtons, AlertOnScreenTest,
    ::testing::Values(Answering{{"Yes", "No"}, "Yes", "", 0}, Answering{{"Yes", "No"}, "No", "", 1},
                      Answering{{"Quit", "Cancel"}, "Quit", "", 0},
                      Answering{{"Quit", "Cancel"}, "Cancel", "", 1},
                      Answering{{"Yes, delete", "Cancel"}, "Yes, delete", "", 0},
                      Answering{{"Yes, delete", "Cancel"}, "Cancel", "", 1},
                      Answering{{"Yes, delete", "Cancel"}, "", "Return", 0},
                      Answering{{"Quit", "Cancel"}, "", "Escape", 1},
                      Answering{{"Open Download Page", "Later"}, "Later", "", 1, true},
                      Answering{
                          {"Open Download Page", "Later"}, "Open Download Page", "", 0, true}),
    [](const ::testing::TestParamInfo<Answering>& param_info) {
      // Cases are named by index because titles hold spaces and commas, which test names cannot.
      return "Case" + std::to_string(param_info.index);
    });

}  // namespace
}  // namespace platform::ui
