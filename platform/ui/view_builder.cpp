/*
 * Keeps a main-thread stack of parent and builder levels plus a count of builds under way. build
 * and add push a level and raise the count while their block runs, so views added inside go to the
 * innermost level; only the outermost call styles its tree, parent before children. A view's sheet
 * is found by walking through builders and parents until one of them names a sheet.
 */
#include "platform/ui/view_builder.h"

#include <vector>

#include "platform/core/log.h"
#include "platform/ui/style_applier.h"
#include "platform/ui/stylesheet.h"
#include "platform/ui/view_state.h"

namespace platform::ui {

namespace {

// One level: the widget that new views are parented to, and the builder recorded on views that
// have none.
struct Level {
  QWidget* parent;
  QObject* builder;
};

struct Context {
  std::vector<Level> levels;
  // Raised by each build and add in progress; styling waits until it is back to zero.
  int suspended = 0;
};

Context& context() {
  static Context instance;  // main thread only
  return instance;
}

// Pops the level when the block ends, also when it ends by an exception.
class Push {
 public:
  Push(QWidget* parent, QObject* builder) { context().levels.push_back({parent, builder}); }
  ~Push() { context().levels.pop_back(); }
  Push(const Push&) = delete;
  Push& operator=(const Push&) = delete;
};

class Suspend {
 public:
  Suspend() { ++context().suspended; }
  ~Suspend() { --context().suspended; }
  Suspend(const Suspend&) = delete;
  Suspend& operator=(const Suspend&) = delete;
};

}  // namespace

bool ViewBuilder::building() {
  return context().suspended > 0;
}

QWidget* ViewBuilder::current_parent() {
  auto& levels = context().levels;
  return levels.empty() ? nullptr : levels.back().parent;
}

// Pushes the view as parent and builder but does not suspend styling, so views added in a scope
// outside any build are styled one by one as they are added.
ViewBuilder::Scope::Scope(QWidget* view) {
  start_at_zero(view);
  context().levels.push_back({view, view});
}

void ViewBuilder::start_at_zero(QWidget* view) {
  const ViewState* state = ViewState::of(view);
  if (!state || !state->frame) view->setGeometry(0, 0, 0, 0);
}

ViewBuilder::Scope::~Scope() {
  context().levels.pop_back();
}

void ViewBuilder::build(QWidget* root, QObject* builder, const std::string& root_style,
                        const std::function<void()>& block) {
  {
    Suspend suspend;
    ViewState& state = ViewState::ensure(root);
    state.style_name = root_style;
    state.builder = builder;
    Push push(root, builder);
    if (block) block();
  }
  // When nested in another build, the outer call styles everything later.
  if (!building()) style_tree(root);
}

QWidget* ViewBuilder::add(QWidget* view, const std::string& style_name, const StyleKeys& properties,
                          const std::function<void(QWidget&)>& block) {
  // Read before the Suspend below raises the count.
  bool outermost = !building();
  {
    Suspend suspend;
    auto& levels = context().levels;
    QWidget* parent = levels.empty() ? nullptr : levels.back().parent;
    QObject* builder = levels.empty() ? nullptr : levels.back().builder;
    if (parent) {
      view->setParent(parent);
      view->show();
    } else {
      // The view still gets its state and properties but stays without a parent.
      core::system_log("A view with the style " + style_name +
                       " was added outside any build; it has no parent");
    }
    ViewState& state = ViewState::ensure(view);
    state.style_name = style_name;
    // A builder already set, for example by a Scope, is kept.
    if (!state.builder) state.builder = builder;
    // Applied at once, before style_tree runs, so a later style value of the same key replaces it.
    StyleApplier::apply(*view, properties, style_name + " (properties)");
    Push push(view, builder);
    if (block) block(*view);
  }
  if (outermost) style_tree(view);
  return view;
}

void ViewBuilder::style_tree(QWidget* root) {
  if (!root) return;
  apply_style(root);
  // A copy: styling may add or reorder children.
  const QObjectList children = root->children();
  for (QObject* child : children) {
    if (auto* widget = dynamic_cast<QWidget*>(child); widget && !widget->isWindow()) {
      style_tree(widget);
    }
  }
}

void ViewBuilder::apply_style(QWidget* view) {
  ViewState* state = ViewState::of(view);
  if (!state || state->style_name.empty()) return;
  std::string sheet = stylesheet_for(view);
  if (sheet.empty()) return;
  StyleKeys keys = Stylesheet::collect(sheet, state->style_name);
  if (keys.empty()) return;
  StyleApplier::apply(*view, keys, sheet + "#" + state->style_name);
}

std::string ViewBuilder::stylesheet_for(const QObject* object) {
  // Bounded: a chain of builders and parents never loops, but a bad one must not hang.
  for (int depth = 0; object && depth < 256; ++depth) {
    // A StylesheetHolder with a nonempty name comes before any ViewState at the same step.
    if (auto* holder = dynamic_cast<const StylesheetHolder*>(object)) {
      std::string name = holder->stylesheet_name();
      if (!name.empty()) return name;
    }
    auto* widget = dynamic_cast<const QWidget*>(object);
    const ViewState* state = widget ? ViewState::of(widget) : nullptr;
    if (state && !state->stylesheet.empty()) return state->stylesheet;
    // Builders are followed before parents; the check skips a view that is its own builder, as a
    // Scope makes it.
    if (state && state->builder && state->builder != object) {
      object = state->builder;
    } else if (widget) {
      object = widget->parentWidget();
    } else {
      object = object->parent();
    }
  }
  return {};
}

void ViewBuilder::set_style_name(QWidget* view, const std::string& style_name) {
  ViewState::ensure(view).style_name = style_name;
}

std::string ViewBuilder::style_name(const QWidget* view) {
  const ViewState* state = ViewState::of(view);
  return state ? state->style_name : std::string();
}

void ViewBuilder::set_stylesheet(QWidget* view, const std::string& sheet_name) {
  ViewState::ensure(view).stylesheet = sheet_name;
}

}  // namespace platform::ui
