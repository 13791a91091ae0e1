#include "app/views/settings_button.h"

#include <QMouseEvent>
#include <QPointer>

namespace quorbly {

SettingsButton::SettingsButton(QWidget* parent) : Button(parent) {}

SettingsButton::~SettingsButton() = default;

void SettingsButton::set_menu(std::unique_ptr<platform::ui::Menu> menu) {
  menu_ = std::move(menu);
  // The menu's key equivalents work while the popover has the keyboard, the menu closed.
  if (menu_) menu_->bind_key_equivalents_to(this);
}

void SettingsButton::mousePressEvent(QMouseEvent* event) {
  event->accept();
  set_state(true);
  set_highlighted(true);
  QPointer<SettingsButton> self(this);
  // Returns when the menu closes; an item's action may have run meanwhile.
  if (menu_) menu_->pop_up(event->globalPosition().toPoint());
  if (!self) return;
  set_state(false);
  set_highlighted(false);
}

}  // namespace quorbly
