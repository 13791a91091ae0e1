#include "app/views/popover_views/auto_signin_view_controller.h"

#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::ui::Button;
using platform::ui::ProgressIndicator;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

AutoSigninViewController::AutoSigninViewController(UserSession& session)
    : ViewController("auto_signin"), session_(session) {}

void AutoSigninViewController::load_view() {
  ViewController::load_view();
  // It spins until the screen goes away.
  loading_->start_animation();
}

void AutoSigninViewController::layout() {
  loading_ = ViewBuilder::subview<ProgressIndicator>("loading");
  message_ = ViewBuilder::subview<TextField>("message", {{"editable", false}});
  cancel_btn_ = ViewBuilder::subview<Button>("cancel_btn");
  cancel_btn_->on_action({weak_factory_.get_weak_ptr(), &AutoSigninViewController::cancel});
}

void AutoSigninViewController::cancel() {
  // Posts UserLoggedOut, on which the interface replaces this screen: nothing of it is used after.
  session_.logout_and_delete_session();
}

}  // namespace quorbly
