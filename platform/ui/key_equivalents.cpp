/*
 * Maps Ctrl-based editing keys to the names of no-argument slots and delivers them by name through
 * Qt's meta-object system, working as an application-wide event filter. On a mouse press,
 * eventFilter first activates a clicked frameless window that is neither active nor a popup, and
 * lets the click go on. For key events it asks action_for for an action name. If there is one, it
 * claims the ShortcutOverride, and on the press itself it calls send_action on the focused widget,
 * or on the watched object when nothing has focus.
 */
#include "platform/ui/key_equivalents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWidget>

namespace platform::ui {

namespace {

constexpr quint32 kX11LockMask = 0x2;  // Caps Lock in an X11 key event's state

// Pairs a Qt key code with the name of the slot it triggers.
struct KeyEquivalent {
  int key;
  const char* action;
};

constexpr KeyEquivalent kControlKeys[] = {
    {Qt::Key_X, "cut"},  {Qt::Key_C, "copy"},      {Qt::Key_V, "paste"},
    {Qt::Key_Z, "undo"}, {Qt::Key_A, "selectAll"},
};

}  // namespace

const char* KeyEquivalents::action_for(int key, Qt::KeyboardModifiers modifiers,
                                       quint32 native_modifiers) {
  // While Caps Lock is on, no combination yields an action.
  if (native_modifiers & kX11LockMask) return nullptr;
  // The modifiers must match exactly: Ctrl+Alt+C, or Ctrl+C with the keypad flag set, falls
  // through to null.
  if (modifiers == Qt::ControlModifier) {
    for (const auto& equivalent : kControlKeys) {
      if (equivalent.key == key) return equivalent.action;
    }
  } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z) {
    return "redo";
  }
  return nullptr;
}

bool KeyEquivalents::send_action(QObject* target, const char* action) {
  // indexOfMethod expects a normalised signature, so "copy" is looked up as "copy()".
  const QByteArray signature = QByteArray(action) + "()";
  // The first object up the parent chain that declares the slot receives it. No further parent is
  // tried, even if that call fails.
  for (QObject* object = target; object; object = object->parent()) {
    if (object->metaObject()->indexOfMethod(signature.constData()) >= 0) {
      return QMetaObject::invokeMethod(object, action, Qt::DirectConnection);
    }
  }
  return false;
}

bool KeyEquivalents::eventFilter(QObject* watched, QEvent* event) {
  // Returning false lets the click still reach the widget under the pointer.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* window = static_cast<QWidget*>(watched)->window();
    if ((window->windowFlags() & Qt::FramelessWindowHint) && !window->isActiveWindow() &&
        window->windowType() != Qt::Popup) {
      window->activateWindow();
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const char* action = action_for(key->key(), key->modifiers(), key->nativeModifiers());
  if (!action) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    // Ask for the key press itself, so no application shortcut takes it first.
    event->accept();
    return true;
  }
  send_action(QApplication::focusWidget() ? QApplication::focusWidget() : watched, action);
  // The key is consumed even when no object took the action, so it never reaches the widget's own
  // key handling.
  return true;
}

}  // namespace platform::ui
