#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/media/screen_painter.h"

namespace quorbly::bench {

// What the benchmarks' screen shows while they record it (`--scene`): a person's desktop by
// default, or one square moving on a flat background, the cheapest picture to encode.
enum class SceneKind { desktop, square };

// The scene named on a command line ("desktop" or "square"), or nothing.
std::optional<SceneKind> scene_named(const std::string& name);
const char* name_of(SceneKind scene);

// The desktop scene on an X display, for as long as this object lives: a terminal scrolling about
// 45 lines a second and a small video playing beside it (bench/scene/desktop-scene.sh, in a process
// group of its own that goes with this object). Its processes run on the processors this process
// may use, as a person's own programs share the recorder's.
class DesktopScene {
 public:
  // `folder` keeps the generated clip and the windows' logs.
  DesktopScene(const std::string& display, const std::filesystem::path& folder);
  DesktopScene(const DesktopScene&) = delete;
  DesktopScene& operator=(const DesktopScene&) = delete;

  // Empty once both windows are shown; else what went wrong.
  const std::string& error() const { return error_; }
  // CPU seconds the scene's processes have used so far (what the content itself costs).
  double cpu_seconds() const;

 private:
  test_support::ChildProcess process_;
  std::string error_;
};

// The screen's content for a whole run, either scene: the desktop in processes of its own, or the
// square painted by a thread of this process.
class ScreenContent {
 public:
  ScreenContent(SceneKind scene, const std::string& display, const std::filesystem::path& folder);
  // Empty once the content shows; else what went wrong.
  const std::string& error() const { return error_; }
  // The desktop scene's processes' CPU seconds so far (0 for the square, painted in this process).
  double scene_cpu_seconds() const { return desktop_ ? desktop_->cpu_seconds() : 0; }

 private:
  test_support::ScreenPainter painter_;
  std::optional<DesktopScene> desktop_;
  std::string error_;
};

}  // namespace quorbly::bench
