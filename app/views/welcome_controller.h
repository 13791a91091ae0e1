#pragma once

#include <functional>

#include "app/models/user_session.h"
#include "app/views/application_terminator.h"
#include "app/views/gradient_view.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

// A welcome window offering to sign in with Gmail. Nothing opens it yet; the popover's sign-in
// screen is where people sign in.
class WelcomeController : public platform::ui::ViewController {
 public:
  using Terminate = std::function<void()>;

  explicit WelcomeController(UserSession& session,
                             Terminate terminate = &ApplicationTerminator::terminate);

  // The Gmail button: there is no Gmail sign-in for this window to start, so it only notes the
  // press.
  void login_with_gmail();
  // The window is closing: without a signed-in user the application ends on the next turn of
  // the main loop.
  void window_will_close();
  // Swaps the welcome for the "Finishing registration and logging in" pane with its spinner.
  void finishing_registration();

  GradientView* welcome_box() const { return welcome_box_; }
  QWidget* loggin_in_box() const { return loggin_in_box_; }
  platform::ui::ProgressIndicator* loading() const { return loading_; }
  platform::ui::Button* login_with_gmail_button() const { return login_with_gmail_button_; }

 protected:
  void layout() override;

 private:
  UserSession& session_;
  Terminate terminate_;
  GradientView* welcome_box_ = nullptr;
  QWidget* loggin_in_box_ = nullptr;
  platform::ui::ProgressIndicator* loading_ = nullptr;
  platform::ui::Button* login_with_gmail_button_ = nullptr;
  platform::core::WeakPtrFactory<WelcomeController> weak_factory_{this};
};

}  // namespace quorbly
