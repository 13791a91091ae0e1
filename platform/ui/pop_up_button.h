/*
 * Declares a QComboBox subclass with title-based accessors, a single user action, and an
 * autoenable flag.
 */
#pragma once

#include <QComboBox>

#include <string>
#include <vector>

#include "platform/ui/view_action.h"

namespace platform::ui {

// A pop-up button: a list of titled items, one selected; choosing an item runs the action.
class PopUpButton : public QComboBox {
 public:
  explicit PopUpButton(QWidget* parent = nullptr);

  void add_item(const std::string& title);
  void remove_all_items();
  std::vector<std::string> item_titles() const;
  int number_of_items() const { return count(); }
  void select_item_with_title(const std::string& title);
  void select_item_at(int index);
  // Gives -1 when the list is empty.
  int index_of_selected_item() const { return currentIndex(); }
  std::string title_of_selected_item() const;
  void set_item_enabled(int index, bool enabled);
  // The flag defaults to true and is stored exactly as given.
  bool autoenables_items() const { return autoenables_items_; }
  void set_autoenables_items(bool autoenables) { autoenables_items_ = autoenables; }

  // One action serves every item and replaces any earlier one. It runs through the activated
  // connection made in the constructor.
  void on_action(ViewAction action) { action_ = std::move(action); }

 private:
  bool autoenables_items_ = true;
  ViewAction action_;
};

}  // namespace platform::ui
