#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/menu.h"

namespace quorbly {

// The idle screen's settings button: a press pops its menu up at the mouse and shows the button
// pressed until the menu closes. It has no action of its own.
class SettingsButton : public platform::ui::Button {
 public:
  explicit SettingsButton(QWidget* parent = nullptr);
  ~SettingsButton() override;

  void set_menu(std::unique_ptr<platform::ui::Menu> menu);
  platform::ui::Menu* menu() const { return menu_.get(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<platform::ui::Menu> menu_;
};

}  // namespace quorbly
