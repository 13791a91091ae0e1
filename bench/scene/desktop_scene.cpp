/*
 * Starts the benchmark's screen content and measures what it costs. DesktopScene runs the scene
 * script as a child, waits up to 30 seconds for both of its windows to be visible through xdotool,
 * then sums CPU time over the child's process group from /proc. ScreenContent picks a scene: it
 * starts the painter for the square, or builds a DesktopScene and copies its error.
 */
#include "bench/scene/desktop_scene.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace quorbly::bench {

namespace {

// Whether a window whose title is `title` is shown on `display`.
bool window_shown(const std::string& display, const std::string& title) {
  // The title is anchored with ^ and $, so only an exact match counts, and xdotool's errors are
  // discarded.
  const std::string command =
      "DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[64];
  const bool found = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return found;
}

// The process group and CPU seconds of one process, from /proc/<pid>/stat.
bool read_stat(const std::filesystem::path& stat, pid_t& group, double& seconds) {
  std::ifstream in(stat);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name in parentheses may hold spaces or ')', so fields are taken after the last
  // ')'; the +2 skips it and the space after it.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;)
    values.push_back(value);
  // From the state (field 3): the group is field 5, utime field 14, stime field 15.
  if (values.size() < 13) return false;
  // values[0] is field 3, so field 5 sits at index 2.
  group = static_cast<pid_t>(std::atol(values[2].c_str()));
  // Ticks become seconds here: 250 ticks of utime plus stime at 100 ticks a second gives 2.5.
  seconds = (std::atof(values[11].c_str()) + std::atof(values[12].c_str())) /
            static_cast<double>(::sysconf(_SC_CLK_TCK));
  return true;
}

}  // namespace

std::optional<SceneKind> scene_named(const std::string& name) {
  if (name == "desktop") return SceneKind::desktop;
  if (name == "square") return SceneKind::square;
  return std::nullopt;
}

const char* name_of(SceneKind scene) {
  return scene == SceneKind::desktop ? "desktop: a terminal scrolling and a video playing"
                                     : "square";
}

DesktopScene::DesktopScene(const std::string& display, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  process_ = test_support::ChildProcess(
      {"/bin/bash", QUORBLY_DESKTOP_SCENE_SCRIPT, display, folder.string()}, {},
      folder / "desktop-scene.log");
  const bool shown = test_support::wait_until(
      [&] {
        // Waiting stops early once the script has exited, so a failed start shows without sitting
        // out the full 30 seconds.
        return !process_.running() ||
               (window_shown(display, "scene-terminal") && window_shown(display, "scene-video"));
      },
      std::chrono::seconds(30));
  if (!shown || !process_.running()) {
    error_ = "The desktop scene did not start: " +
             test_support::read_text_file(folder / "desktop-scene.log");
  }
}

double DesktopScene::cpu_seconds() const {
  double total = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    pid_t group = 0;
    double seconds = 0;
    // Each process whose group equals the script's pid belongs to the scene; only those still
    // listed in /proc at this moment are counted.
    if (read_stat(it->path() / "stat", group, seconds) && group == process_.pid()) {
      total += seconds;
    }
  }
  return total;
}

ScreenContent::ScreenContent(SceneKind scene, const std::string& display,
                             const std::filesystem::path& folder)
    : painter_(display) {
  if (scene == SceneKind::square) {
    if (!painter_.start()) error_ = "The square could not be painted on " + display;
    return;
  }
  desktop_.emplace(display, folder);
  error_ = desktop_->error();
}

}  // namespace quorbly::bench
