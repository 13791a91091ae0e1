/*
 * Builds the pop-up button on QComboBox, turning title-based calls into Qt's index-based ones and
 * running the stored action when the user picks an item. Selecting by an unknown title or an
 * out-of-range index leaves the selection unchanged.
 */
#include "platform/ui/pop_up_button.h"

#include <QStandardItemModel>

#include "platform/ui/appearance.h"

namespace platform::ui {

PopUpButton::PopUpButton(QWidget* parent) : QComboBox(parent) {
  setFont(Appearance::default_font());
  // activated is emitted only for a choice made by the user, so select_item_with_title and
  // select_item_at never run the action.
  QObject::connect(this, &QComboBox::activated, this, [this](int) { action_(); });
}

void PopUpButton::add_item(const std::string& title) {
  addItem(QString::fromStdString(title));
}

void PopUpButton::remove_all_items() {
  clear();
}

std::vector<std::string> PopUpButton::item_titles() const {
  std::vector<std::string> titles;
  for (int i = 0; i < count(); ++i)
    titles.push_back(itemText(i).toStdString());
  return titles;
}

void PopUpButton::select_item_with_title(const std::string& title) {
  // findText matches exactly and case-sensitively by default. Among duplicate titles, the first
  // one is selected.
  int index = findText(QString::fromStdString(title));
  if (index >= 0) setCurrentIndex(index);
}

void PopUpButton::select_item_at(int index) {
  if (index >= 0 && index < count()) setCurrentIndex(index);
}

std::string PopUpButton::title_of_selected_item() const {
  return currentText().toStdString();
}

void PopUpButton::set_item_enabled(int index, bool enabled) {
  // Enabling works only while the combo box keeps a QStandardItemModel, its default model. With
  // any other model, or an index with no item, the call does nothing.
  if (auto* items = dynamic_cast<QStandardItemModel*>(model())) {
    if (QStandardItem* item = items->item(index)) item->setEnabled(enabled);
  }
}

}  // namespace platform::ui
