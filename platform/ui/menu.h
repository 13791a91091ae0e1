#pragma once

#include <QAction>
#include <QMenu>
#include <QPoint>

#include <memory>
#include <string>

#include "platform/ui/view_action.h"

namespace platform::ui {

// A menu of titled items, separators, check marks and key equivalents. While it is open, the
// main loop's default-mode timers are held back, as during any tracked menu. A key equivalent
// works while the menu is open, and, once the menu is bound to a widget, while that widget's
// window has the keyboard.
class Menu {
 public:
  explicit Menu(const std::string& title);
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // An item; an empty action makes it a disabled heading.
  QAction* add_item(const std::string& title, ViewAction action,
                    const std::string& key_equivalent = "");
  void add_separator();
  int number_of_items() const;
  QAction* item_at(int index) const;
  static void set_state(QAction* item, bool on);
  static bool state(const QAction* item);
  static void set_title(QAction* item, const std::string& title);

  // Makes the key equivalents of the items added so far work while `holder`'s window has the
  // keyboard (a menu that is not open belongs to no window).
  void bind_key_equivalents_to(QWidget* holder);

  // Shows the menu at a point on the screen and returns when it closes.
  void pop_up(const QPoint& global_position);
  QMenu* qmenu() const { return menu_.get(); }

 private:
  class OpenMenuKeys;

  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<OpenMenuKeys> open_menu_keys_;
};

}  // namespace platform::ui
