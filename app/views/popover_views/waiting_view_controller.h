#pragma once

#include <functional>
#include <string>

#include "platform/ui/progress_indicator.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

// Shown while a recording starts and while it is wrapped up: a spinner and one line naming what
// the application waits for. One screen serves both states: its text follows the interface state
// each time the popover installs it.
class WaitingViewController : public platform::ui::ViewController {
 public:
  // The interface state's symbol; the application's interface state machine by default.
  using StateSource = std::function<std::string()>;

  explicit WaitingViewController(StateSource interface_state);

  // Sets the text for the interface state, once the view is built.
  void reload_message();
  std::string message_for_state() const;

  platform::ui::ProgressIndicator* loading() const { return loading_; }
  platform::ui::TextField* message() const { return message_; }

 protected:
  void load_view() override;
  void layout() override;

 private:
  StateSource interface_state_;
  platform::ui::ProgressIndicator* loading_ = nullptr;
  platform::ui::TextField* message_ = nullptr;
};

}  // namespace quorbly
