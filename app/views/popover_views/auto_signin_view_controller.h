#pragma once

#include "app/models/user_session.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

// Shown while the stored account signs in by itself at launch: a spinner, "Signing in..." and
// Cancel. It does not follow the sign-in; the interface replaces it when the sign-in ends.
class AutoSigninViewController : public platform::ui::ViewController {
 public:
  explicit AutoSigninViewController(UserSession& session);

  // Cancel: gives up the stored session (deleted from the keychain, UserLoggedOut posted).
  void cancel();

  platform::ui::ProgressIndicator* loading() const { return loading_; }
  platform::ui::TextField* message() const { return message_; }
  platform::ui::Button* cancel_btn() const { return cancel_btn_; }

 protected:
  void load_view() override;
  void layout() override;

 private:
  UserSession& session_;
  platform::ui::ProgressIndicator* loading_ = nullptr;
  platform::ui::TextField* message_ = nullptr;
  platform::ui::Button* cancel_btn_ = nullptr;
  platform::core::WeakPtrFactory<AutoSigninViewController> weak_factory_{this};
};

}  // namespace quorbly
