#pragma once

#include <functional>

#include "app/views/application_terminator.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

// Shown in place of the current screen while the web service's host is unreachable: says so and
// offers to quit after a confirmation.
class NoConnectionViewController : public platform::ui::ViewController {
 public:
  using Terminate = std::function<void()>;

  explicit NoConnectionViewController(platform::core::AlertPresenter& alerts,
                                      Terminate terminate = &ApplicationTerminator::terminate);

  // The Quit button: asks first; "Quit" ends the run on the next turn of the main loop.
  void wants_to_quit();

  platform::ui::TextField* message() const { return message_; }
  platform::ui::Button* quit_btn() const { return quit_btn_; }

 protected:
  void layout() override;

 private:
  platform::core::AlertPresenter& alerts_;
  Terminate terminate_;
  platform::ui::TextField* message_ = nullptr;
  platform::ui::Button* quit_btn_ = nullptr;
  platform::core::WeakPtrFactory<NoConnectionViewController> weak_factory_{this};
};

}  // namespace quorbly
