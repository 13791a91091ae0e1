/*
 * Wraps an owned QMenu of titled items whose triggered signal runs a stored ViewAction, and makes
 * the items' Ctrl shortcuts work in two ways. OpenMenuKeys filters key events on the menu itself
 * while it is open. bind_key_equivalents_to adds the items that have a shortcut to another widget
 * with a window-wide context. pop_up runs the menu with exec and, when a main event loop exists,
 * brackets it with begin_modal and end_modal.
 */
#include "platform/ui/menu.h"

#include <QKeyEvent>

#include "platform/core/event_loop.h"
#include "platform/ui/appearance.h"

namespace platform::ui {

// An open menu has the keyboard, but Qt looks an item's shortcut up only through the window the
// menu belongs to, which a menu popped up on its own does not have: the open menu answers its
// key equivalents itself, closing as a click on the item would.
class Menu::OpenMenuKeys final : public QObject {
 public:
  // The filter keeps a reference to the menu. It is declared after menu_ in Menu, so it is built
  // after the menu and destroyed before it.
  explicit OpenMenuKeys(QMenu& menu) : menu_(menu) { menu_.installEventFilter(this); }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return false;
    QAction* item = item_for(*static_cast<QKeyEvent*>(event));
    if (!item) return false;
    // Accepting the shortcut override makes Qt deliver the same key as a press here, instead of
    // looking for a shortcut.
    event->accept();
    if (event->type() == QEvent::KeyPress) {
      // Hiding first ends exec, as a click would, so the item's action runs with the menu already
      // gone.
      menu_.hide();
      item->trigger();
    }
    return true;
  }

 private:
  QAction* item_for(const QKeyEvent& key) const {
    // The pressed key and its modifiers form one sequence, such as Ctrl+C, that can be compared
    // with an item's shortcut.
    const QKeySequence pressed(key.keyCombination());
    for (QAction* item : menu_.actions()) {
      // Disabled items and items without a shortcut are skipped. If two items share a shortcut,
      // the first in menu order wins.
      if (item->isEnabled() && !item->shortcut().isEmpty() && item->shortcut() == pressed)
        return item;
    }
    return nullptr;
  }

  QMenu& menu_;
};

Menu::Menu(const std::string& title)
    : menu_(std::make_unique<QMenu>()), open_menu_keys_(std::make_unique<OpenMenuKeys>(*menu_)) {
  menu_->setTitle(QString::fromStdString(title));
  menu_->setFont(Appearance::font(Font::user(13.0)));
}

Menu::~Menu() = default;

QAction* Menu::add_item(const std::string& title, ViewAction action,
                        const std::string& key_equivalent) {
  QAction* item = menu_->addAction(QString::fromStdString(title));
  if (!key_equivalent.empty()) {
    // The key equivalent is given without a modifier: "S" becomes "Ctrl+S".
    item->setShortcut(
        QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(key_equivalent)));
  }
  if (action) {
    // The lambda owns the action. Using the item as the connection's context ends the connection
    // when the item is deleted.
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
  } else {
    // Without an action nothing is connected, and the item shows as a disabled heading.
    item->setEnabled(false);
  }
  return item;
}

void Menu::add_separator() {
  menu_->addSeparator();
}

int Menu::number_of_items() const {
  return static_cast<int>(menu_->actions().size());
}

QAction* Menu::item_at(int index) const {
  auto actions = menu_->actions();
  // Out-of-range indexes give nullptr.
  return index >= 0 && index < actions.size() ? actions[index] : nullptr;
}

void Menu::set_state(QAction* item, bool on) {
  // Any item becomes checkable on its first set_state. Until then, state() reports false for it.
  item->setCheckable(true);
  item->setChecked(on);
}

bool Menu::state(const QAction* item) {
  return item->isCheckable() && item->isChecked();
}

void Menu::set_title(QAction* item, const std::string& title) {
  item->setText(QString::fromStdString(title));
}

void Menu::bind_key_equivalents_to(QWidget* holder) {
  for (QAction* item : menu_->actions()) {
    if (item->shortcut().isEmpty()) continue;
    // With window context, the shortcut fires anywhere in the holder's window, not only when the
    // holder has the focus.
    item->setShortcutContext(Qt::WindowShortcut);
    holder->addAction(item);
  }
}

void Menu::pop_up(const QPoint& global_position) {
  // Without a main loop, exec runs with no modal bracket. When there is one, begin_modal and
  // end_modal are always paired around exec.
  bool bracket = core::EventLoop::has_main();
  if (bracket) core::EventLoop::main().begin_modal();
  menu_->exec(global_position);
  if (bracket) core::EventLoop::main().end_modal();
}

}  // namespace platform::ui
