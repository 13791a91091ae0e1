#pragma once

#include <string>

#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

// Stands in for a screen whose own controller does not exist yet: a plain view of the popover's
// size showing the screen's name.
class PlaceholderViewController : public platform::ui::ViewController {
 public:
  explicit PlaceholderViewController(std::string screen_name);

  const std::string& screen_name() const { return screen_name_; }

 protected:
  void layout() override;

 private:
  std::string screen_name_;
};

}  // namespace quorbly
