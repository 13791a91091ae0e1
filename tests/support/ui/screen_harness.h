#pragma once

#include <QApplication>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::core {
class TestEventLoop;
}

namespace platform::ui::test_support {

// The one QApplication of a test process (offscreen), made on first use.
QApplication& application();

// Lets Qt take in what a real display sent and the virtual-clock main loop run what came back
// (from a server, say), until `done` or about 2000 rounds.
bool pump_until(core::TestEventLoop& loop, const std::function<bool()>& done);

// What a screen's view tree looks like: for each view its style name, class, frame in the
// stylesheet's coordinates (y from the bottom unless the parent is flipped) and in Qt's, whether
// it is hidden, and its text.
struct ViewNode {
  std::string style_name;
  std::string class_name;
  Rect frame;
  QRect qt_geometry;
  bool hidden = false;
  std::string text;
  const QWidget* widget = nullptr;
  std::vector<ViewNode> children;

  // The first node (depth first) with this style name.
  const ViewNode* find(const std::string& style) const;
};

class ScreenHarness {
 public:
  // The tree below `root`: views the stylesheet engine made or placed, and views holding them.
  static ViewNode tree(const QWidget* root);
  // One line per view, indented by depth.
  static std::string dump(const QWidget* root);
  // Shows the root offscreen at its size, lets Qt lay it out and paint, and saves a PNG of it
  // under <build folder>/screenshots/<name>.png. Answers the file's path.
  static std::string save_png(QWidget* root, const std::string& name);
  // Lets pending events (layout, paint, resize) run.
  static void settle();
  // The text a view shows, when it shows one.
  static std::string text_of(const QWidget* view);
};

}  // namespace platform::ui::test_support
