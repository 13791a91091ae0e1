#pragma once

#include <QObject>

namespace platform::ui {

// The editing shortcuts every text field expects, routed by the application itself: Ctrl with
// X, C, V, Z or A sends cut, copy, paste, undo or select-all, and Ctrl+Shift+Z redo, to the
// focused widget (or the nearest widget above it that does that). A matching key press is taken
// whether or not anyone did the edit; any other combination (another modifier held, Caps Lock on)
// goes its usual way. It also lets a frameless window of the application take the keyboard
// focus when it is clicked, as a window with a frame does. Install one on the application.
class KeyEquivalents final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override;

  // The edit a key press asks for ("cut", "copy", ...), or null.
  static const char* action_for(int key, Qt::KeyboardModifiers modifiers, quint32 native_modifiers);
  // Sends the edit to the widget or the nearest one above it that has it. Whether one did.
  static bool send_action(QObject* target, const char* action);
};

}  // namespace platform::ui
