/*
 * Inspects Qt widget trees built by the stylesheet engine for UI tests. node_of walks a root's
 * child widgets into ViewNode values, keeping views that carry a ViewState and the views that
 * contain them. write prints that tree for dump(), one line per view. Alongside this are the
 * process-wide QApplication, a pump that alternates Qt events with the test event loop, and a
 * screenshot saver.
 */
#include "tests/support/ui/screen_harness.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/ui/class_name.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/token_field.h"
#include "platform/ui/view_geometry.h"
#include "platform/ui/view_state.h"
#include "tests/support/core/test_event_loop.h"

namespace platform::ui::test_support {

// Each round first drains Qt's queued events, then lets the test loop run for at most 10 ms. done
// is checked after each step, so the pump returns as soon as either side finishes. After 2000
// rounds it gives up with false.
bool pump_until(core::TestEventLoop& loop, const std::function<bool()>& done) {
  for (int round = 0; round < 2000; ++round) {
    QCoreApplication::processEvents();
    if (done()) return true;
    loop.run_until(done, std::chrono::milliseconds(10));
    if (done()) return true;
  }
  return false;
}

QApplication& application() {
  // The argument count and vector are static because QApplication keeps references to them for its
  // whole life. The application itself is never deleted.
  static int argc = 1;
  static char name[] = "quorbly-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives for the whole process
  return *app;
}

// Preorder search: a node is checked before its children, and each child's subtree is searched
// fully before the next child.
const ViewNode* ViewNode::find(const std::string& style) const {
  if (style_name == style) return this;
  for (const ViewNode& child : children) {
    if (const ViewNode* found = child.find(style)) return found;
  }
  return nullptr;
}

std::string ScreenHarness::text_of(const QWidget* view) {
  // The first cast that matches decides the text. A TokenField reports its count, such as "3
  // tokens", and any other widget gives an empty string.
  if (auto* field = dynamic_cast<const TextField*>(view)) return field->string_value();
  if (auto* text = dynamic_cast<const TextView*>(view)) return text->string();
  if (auto* button = dynamic_cast<const QAbstractButton*>(view))
    return button->text().toStdString();
  if (auto* combo = dynamic_cast<const QComboBox*>(view)) return combo->currentText().toStdString();
  if (auto* tokens = dynamic_cast<const TokenField*>(view)) {
    return std::to_string(tokens->number_of_tokens()) + " tokens";
  }
  return {};
}

namespace {

bool holds_engine_views(const QWidget* view) {
  if (ViewState::of(view)) return true;
  for (QObject* child : view->children()) {
    if (auto* widget = dynamic_cast<QWidget*>(child); widget && holds_engine_views(widget)) {
      return true;
    }
  }
  return false;
}

ViewNode node_of(const QWidget* view) {
  ViewNode node;
  const ViewState* state = ViewState::of(view);
  node.style_name = state ? state->style_name : std::string();
  node.class_name = class_name_of(*view);
  node.frame = ViewGeometry::frame(view);
  node.qt_geometry = view->geometry();
  node.hidden = view->isHidden();
  node.text = ScreenHarness::text_of(view);
  node.widget = view;
  for (QObject* child : view->children()) {
    auto* widget = dynamic_cast<QWidget*>(child);
    // Separate windows are left out, and so are plain widgets with no engine view anywhere below
    // them. The root passed to tree() is always kept.
    if (!widget || widget->isWindow() || !holds_engine_views(widget)) continue;
    node.children.push_back(node_of(widget));
  }
  return node;
}

std::string number(double value) {
  char buffer[32];
  // %g drops trailing zeros, so 12.0 prints as 12 and 0.5 as 0.5.
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

void write(std::ostringstream& out, const ViewNode& node, int depth) {
  out << std::string(depth * 2, ' ') << (node.style_name.empty() ? "-" : node.style_name) << " "
      << node.class_name << " frame [[" << number(node.frame.x) << ", " << number(node.frame.y)
      << "], [" << number(node.frame.width) << ", " << number(node.frame.height) << "]] qt ("
      << node.qt_geometry.x() << ", " << node.qt_geometry.y() << ", " << node.qt_geometry.width()
      << " x " << node.qt_geometry.height() << ")" << (node.hidden ? " hidden" : "");
  if (!node.text.empty()) {
    std::string text = node.text;
    for (char& c : text) {
      // Line breaks become '|' so each view stays on one line of the dump.
      if (c == '\n') c = '|';
    }
    out << " \"" << text << "\"";
  }
  out << "\n";
  for (const ViewNode& child : node.children)
    write(out, child, depth + 1);
}

}  // namespace

ViewNode ScreenHarness::tree(const QWidget* root) {
  return node_of(root);
}

std::string ScreenHarness::dump(const QWidget* root) {
  std::ostringstream out;
  write(out, tree(root), 0);
  return out.str();
}

void ScreenHarness::settle() {
  // Several passes are made because handling one event can post others, such as a layout that asks
  // for a repaint, and only the next pass delivers them.
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
}

std::string ScreenHarness::save_png(QWidget* root, const std::string& name) {
  if (root->isWindow() && !root->isVisible()) root->show();
  settle();
  std::filesystem::path folder = std::filesystem::path(QUORBLY_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  std::filesystem::path file = folder / (name + ".png");
  QPixmap picture = root->grab();
  picture.save(QString::fromStdString(file.string()), "PNG");
  return file.string();
}

}  // namespace platform::ui::test_support
