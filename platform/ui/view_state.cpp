/*
 * Attaches one ViewState as a named child QObject of its widget, found again by scanning the
 * children, so it is deleted with the widget.
 */
#include "platform/ui/view_state.h"

namespace platform::ui {

namespace {
constexpr const char* kObjectName = "quorbly_view_state";
}

ViewState::ViewState(QWidget* widget) : QObject(widget) {
  setObjectName(kObjectName);
}

ViewState* ViewState::of(const QWidget* widget) {
  if (!widget) return nullptr;
  for (QObject* child : widget->children()) {
    if (auto* state = dynamic_cast<ViewState*>(child)) return state;
  }
  return nullptr;
}

ViewState& ViewState::ensure(QWidget* widget) {
  if (ViewState* state = of(widget)) return *state;
  return *new ViewState(widget);  // owned by the widget
}

}  // namespace platform::ui
