#include "platform/ui/menu.h"

#include "platform/core/event_loop.h"
#include "platform/ui/appearance.h"

namespace platform::ui {

Menu::Menu(const std::string& title) : menu_(std::make_unique<QMenu>()) {
  menu_->setTitle(QString::fromStdString(title));
  menu_->setFont(Appearance::font(Font::user(13.0)));
}

Menu::~Menu() = default;

QAction* Menu::add_item(const std::string& title, ViewAction action,
                        const std::string& key_equivalent) {
  QAction* item = menu_->addAction(QString::fromStdString(title));
  if (!key_equivalent.empty()) {
    item->setShortcut(
        QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(key_equivalent)));
  }
  if (action) {
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
  } else {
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
  return index >= 0 && index < actions.size() ? actions[index] : nullptr;
}

void Menu::set_state(QAction* item, bool on) {
  item->setCheckable(true);
  item->setChecked(on);
}

bool Menu::state(const QAction* item) {
  return item->isCheckable() && item->isChecked();
}

void Menu::set_title(QAction* item, const std::string& title) {
  item->setText(QString::fromStdString(title));
}

void Menu::pop_up(const QPoint& global_position) {
  bool bracket = core::EventLoop::has_main();
  if (bracket) core::EventLoop::main().begin_modal();
  menu_->exec(global_position);
  if (bracket) core::EventLoop::main().end_modal();
}

}  // namespace platform::ui
