/*
 * Builds the welcome window's two panes: the welcome box with its Gmail button, and a hidden
 * logging-in pane with a spinner. finishing_registration() swaps between them. Closing the window
 * without a signed-in session posts the terminate callback to the main loop.
 */
#include "app/views/welcome_controller.h"

#include "platform/core/event_loop.h"
#include "platform/core/log.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::ui::Button;
using platform::ui::ImageView;
using platform::ui::ProgressIndicator;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

WelcomeController::WelcomeController(UserSession& session, Terminate terminate)
    : ViewController("welcome"), session_(session), terminate_(std::move(terminate)) {}

void WelcomeController::layout() {
  // The button's action is bound weakly to this controller, through the same factory that hands
  // out weak pointers for it.
  welcome_box_ = ViewBuilder::subview<GradientView>("welcome_box", [this](GradientView&) {
    ViewBuilder::subview<ImageView>("icon");
    ViewBuilder::subview<TextField>("welcome_message");
    login_with_gmail_button_ = ViewBuilder::subview<Button>("login_with_gmail");
    login_with_gmail_button_->on_action(
        {weak_factory_.get_weak_ptr(), &WelcomeController::login_with_gmail});
    ViewBuilder::subview<TextField>("connection_encrypted");
    ViewBuilder::subview<GradientView>("bottom_box", [](GradientView&) {
      ViewBuilder::subview<ImageView>("big_lock_icon");
      ViewBuilder::subview<TextField>("gmail_info_text");
    });
  });
  // These pointers stay null until layout() has run, and finishing_registration dereferences them.
  loggin_in_box_ = ViewBuilder::subview<QWidget>("logging_in_box", [this](QWidget&) {
    ViewBuilder::subview<TextField>("logging_in_now");
    loading_ = ViewBuilder::subview<ProgressIndicator>("loading");
  });
}

void WelcomeController::login_with_gmail() {
  platform::core::system_log("The welcome window's Gmail sign-in is not available");
}

void WelcomeController::window_will_close() {
  // A null terminate callback turns closing into a no-op, and so does a session that is already
  // signed in.
  if (session_.is_logged_in() || !terminate_) return;
  // The callback is posted rather than called here, so it runs on a later turn of the main loop,
  // after this close handling has returned.
  platform::core::EventLoop::main().post(terminate_);
}

void WelcomeController::finishing_registration() {
  // view() is called for its effect before the panes are used, since the pane pointers are set
  // only by layout().
  view();
  welcome_box_->hide();
  loading_->start_animation();
  loggin_in_box_->show();
}

}  // namespace quorbly
