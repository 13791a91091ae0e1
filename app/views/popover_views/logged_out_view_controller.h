#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/api/web_api.h"
#include "app/models/google_auth.h"
#include "app/models/user_session.h"
#include "app/views/application_terminator.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/notification_center.h"
#include "platform/core/url_opener.h"
#include "platform/core/weak_ptr.h"
#include "platform/net/oauth2_sign_in.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "platform/ui/view_action.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

class User;

// The sign-in screen: Google sign-in through the browser, sign-in with e-mail and password, and
// a second pane to create an account. A successful sign-in is handed to the session and
// announced with UserLoggedIn; the interface then replaces the screen.
class LoggedOutViewController : public platform::ui::ViewController {
 public:
  // A failed input check.
  enum class InputError { EmailInvalid, PasswordInvalid, NameInvalid };

  // Starts the Google sign-in in the browser; the completion comes on the main queue unless the
  // returned sign-in is dropped first.
  using GoogleSignInStarter = std::function<std::shared_ptr<platform::net::OAuth2SignIn>(
      platform::net::OAuth2SignIn::Completion completion)>;
  using Terminate = std::function<void()>;

  LoggedOutViewController(WebAPI& api, UserSession& session, platform::core::AlertPresenter& alerts,
                          GoogleSignInStarter start_google_sign_in,
                          Terminate terminate = &ApplicationTerminator::terminate);
  // The application's Google sign-in: its page opens with `browser`, and the browser comes back
  // to a listener that `listeners` makes.
  static GoogleSignInStarter google_sign_in(
      platform::core::UrlOpener& browser, std::shared_ptr<platform::net::LoopbackModule> listeners);
  ~LoggedOutViewController() override;

  // The whole text must be one address: letters, digits, "-", "." and "_" before the "@",
  // beginning and ending with a letter or digit; then domain names of at least two characters
  // (letters, digits, "-", "_", beginning and ending with a letter or digit), each followed by a
  // dot; then 2 to 9 letters.
  static std::optional<InputError> validate_email(const std::string& text);
  // At least 5 characters.
  static std::optional<InputError> validate_password(const std::string& text);
  // At least 2 characters.
  static std::optional<InputError> validate_name(const std::string& text);

  // Actions.
  void google_login();
  void login();
  void display_register();
  void register_account();
  void cancel_register();
  // Gives up the e-mail sign-in under way ("Signing you in..."): its answer is dropped.
  void cancel_login();
  bool is_signing_in() const;

  platform::ui::View* login_view() const { return login_view_; }
  platform::ui::View* register_view() const { return register_view_; }
  platform::ui::Button* google_login_btn() const { return google_login_btn_; }
  platform::ui::View* logging_in_now() const { return logging_in_now_; }
  platform::ui::TextField* email_field() const { return email_field_; }
  platform::ui::TextField* password_field() const { return password_field_; }
  platform::ui::Button* login_btn() const { return login_btn_; }
  platform::ui::Button* display_register_btn() const { return display_register_btn_; }
  platform::ui::TextField* register_name_field() const { return register_name_field_; }
  platform::ui::TextField* register_email_field() const { return register_email_field_; }
  platform::ui::TextField* register_password_field() const { return register_password_field_; }
  platform::ui::Button* register_btn() const { return register_btn_; }
  platform::ui::Button* quit_btn() const { return quit_btn_; }
  // What went wrong with the last sign-in or registration, in red under its fields (empty when
  // nothing did).
  platform::ui::TextField* login_error() const { return login_error_; }
  platform::ui::TextField* register_error() const { return register_error_; }

  // The texts a failure shows on the screen.
  static constexpr const char* kEmailInvalidText = "Please enter a valid email address.";
  static constexpr const char* kPasswordTooShortText =
      "The password must have at least 5 characters.";
  static constexpr const char* kNameTooShortText = "Please enter a name of at least 2 characters.";
  static constexpr const char* kWrongPasswordText =
      "The email or password is not right. Please try again.";
  static constexpr const char* kServiceFailedText =
      "Could not reach the Quorbly service. Please try again.";
  static constexpr const char* kKeychainUnreadableText =
      "The keyring stayed locked, so your saved sign-in could not be read. Please sign in.";

 protected:
  void layout() override;

 private:
  // A container with a label and a field, styled "<name>_field_container", "<name>_label" and
  // "<name>_field"; Return in the field runs the action, when one is given.
  template <class Field>
  Field* input_field(const std::string& name, platform::ui::ViewAction action = {});

  std::optional<InputError> validate_login_input(const std::string& email,
                                                 const std::string& password) const;
  // Restores the sign-in button and shows `error` (none clears the text).
  void email_and_pass_login_failed(const std::string& error = "");
  // Restores the registration button, shows `error` on the screen and, when the service gave its
  // reasons, shows them in an alert.
  void register_failed(const std::string& error,
                       const std::optional<std::string>& reasons = std::nullopt);
  static const char* input_error_text(InputError error);
  // The launch could not read the stored session: say so while the form is untouched.
  void show_keychain_notice_if_needed();
  void window_controller_finished(unsigned attempt,
                                  const platform::net::OAuth2SignInResult& result);
  void continue_google_login_procedure(std::shared_ptr<GoogleAuth> google_auth);
  void login_with_google_info(const GoogleUserInfo& info, std::shared_ptr<GoogleAuth> google_auth);
  void google_login_failed();
  // False when the session refused the user.
  bool user_was_signed_in(std::shared_ptr<User> user,
                          std::shared_ptr<GoogleAuth> google_auth = nullptr);

  WebAPI& api_;
  UserSession& session_;
  platform::core::AlertPresenter& alerts_;
  GoogleSignInStarter start_google_sign_in_;
  Terminate terminate_;

  platform::ui::View* login_view_ = nullptr;
  platform::ui::View* register_view_ = nullptr;
  platform::ui::Button* google_login_btn_ = nullptr;
  platform::ui::View* logging_in_now_ = nullptr;
  platform::ui::TextField* email_field_ = nullptr;
  platform::ui::TextField* password_field_ = nullptr;
  platform::ui::Button* login_btn_ = nullptr;
  platform::ui::Button* display_register_btn_ = nullptr;
  platform::ui::TextField* register_name_field_ = nullptr;
  platform::ui::TextField* register_email_field_ = nullptr;
  platform::ui::TextField* register_password_field_ = nullptr;
  platform::ui::Button* register_btn_ = nullptr;
  platform::ui::Button* quit_btn_ = nullptr;
  platform::ui::TextField* login_error_ = nullptr;
  platform::ui::TextField* register_error_ = nullptr;
  platform::core::NotificationObserver logged_out_observer_;

  // The latest Google sign-in, kept while the browser has it; a new one replaces (and ends) it.
  std::shared_ptr<platform::net::OAuth2SignIn> login_window_controller_;
  unsigned google_attempt_ = 0;
  unsigned login_attempt_ = 0;
  platform::core::WeakPtrFactory<LoggedOutViewController> weak_factory_{this};
};

}  // namespace quorbly
