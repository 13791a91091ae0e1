/*
 * Runs the signed-out screen, which offers two ways to get a session. For email and password,
 * login validates locally, calls the web API, and tags each request through login_attempt_ so that
 * the reply of a cancelled or replaced attempt is dropped. Registration works the same way without
 * a counter and keeps its button disabled while it waits. For Google, google_login starts an
 * OAuth2 sign-in through the injected starter, then fetches the Google user info and logs in or
 * creates the user; each reply re-enters through a weak pointer. Every success ends in
 * user_was_signed_in, which hands the user to UserSession and posts UserLoggedIn and
 * DisplayPopover; every failure restores the buttons and shows a text.
 */
#include "app/views/popover_views/logged_out_view_controller.h"

#include <QString>

#include <string_view>
#include <vector>

#include "app/lib/notifications.h"
#include "app/models/user.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/url_opener.h"
#include "platform/ui/image_view.h"
#include "platform/ui/secure_text_field.h"
#include "platform/ui/view_builder.h"

namespace quorbly {

using platform::core::bind_weak;
using platform::ui::Button;
using platform::ui::ImageView;
using platform::ui::SecureTextField;
using platform::ui::TextField;
using platform::ui::View;
using platform::ui::ViewAction;
using platform::ui::ViewBuilder;

namespace {

constexpr const char* kSignIn = "Sign In";
constexpr const char* kSigningIn = "Signing you in...";
constexpr const char* kCreateNewAccount = "Create New Account";
constexpr const char* kRegistering = "Registering...";
constexpr const char* kCancel = "Cancel";

// This alert is used when the session store reports an error after sign-in; the error text follows
// after a blank line.
platform::core::Alert not_remembered_alert(const std::string& error) {
  return {"Your sign-in will not be remembered",
          "You are signed in, but the keychain did not keep your session, so you will be asked to "
          "sign in again the next time Quorbly starts.\n\n" +
              error,
          platform::core::AlertStyle::warning,
          {}};
}

// Only ASCII letters count, so any byte outside a-z and A-Z, each UTF-8 byte included, is neither
// a letter nor a digit.
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_letter_or_digit(char c) {
  return is_letter(c) || (c >= '0' && c <= '9');
}
bool is_word_character(char c) {
  return is_letter_or_digit(c) || c == '_';
}

// Begins and ends with a letter or digit, and holds only those and the allowed characters.
bool is_name_part(std::string_view part, std::string_view allowed, std::size_t min_length) {
  // Example with "-" allowed and a minimum of 2: "a-b" passes, "-ab" fails at its first character,
  // and "a" fails on length.
  if (part.size() < min_length || !is_letter_or_digit(part.front()) ||
      !is_letter_or_digit(part.back()))
    return false;
  for (char c : part) {
    if (!is_word_character(c) && allowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Empty parts are kept: "a..b" gives "a", "", "b", and "x." gives "x", "". A doubled or trailing
// separator therefore yields an empty part, which the later length checks reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The reason shown for a refused registration: the service's own texts, joined by a blank; none
// when the request itself failed.
std::optional<std::string> registration_failure_text(const std::vector<std::string>& errors) {
  // A lone kFailedToCreateUser is treated like no errors and gives nullopt, so the caller shows
  // its own failure text instead.
  if (errors.empty() || (errors.size() == 1 && errors.front() == WebAPI::kFailedToCreateUser))
    return std::nullopt;
  std::string text;
  for (const std::string& error : errors)
    text += (text.empty() ? "" : " ") + error;
  return text;
}

}  // namespace

LoggedOutViewController::LoggedOutViewController(WebAPI& api, UserSession& session,
                                                 platform::core::AlertPresenter& alerts,
                                                 GoogleSignInStarter start_google_sign_in,
                                                 Terminate terminate)
    : ViewController("logged_out_view"),
      api_(api),
      session_(session),
      alerts_(alerts),
      start_google_sign_in_(std::move(start_google_sign_in)),
      terminate_(std::move(terminate)) {}

LoggedOutViewController::~LoggedOutViewController() = default;

LoggedOutViewController::GoogleSignInStarter LoggedOutViewController::google_sign_in(
    platform::core::UrlOpener& browser, std::shared_ptr<platform::net::LoopbackModule> listeners) {
  // The browser is captured by reference, so it must outlive every sign-in started with this
  // starter; listeners is shared with each sign-in.
  return [&browser, listeners](platform::net::OAuth2SignIn::Completion completion) {
    return platform::net::OAuth2SignIn::start(
        GoogleAuth::sign_in_options(), listeners,
        [&browser](const std::string& url) { return browser.open(url); }, std::move(completion));
  };
}

std::optional<LoggedOutViewController::InputError> LoggedOutViewController::validate_email(
    const std::string& text) {
  const std::size_t at = text.find('@');
  if (at == std::string::npos) return InputError::EmailInvalid;
  const std::string_view local = std::string_view(text).substr(0, at);
  const std::vector<std::string_view> names = split(std::string_view(text).substr(at + 1), '.');
  if (!is_name_part(local, "-.", 1) || names.size() < 2) return InputError::EmailInvalid;
  const std::string_view last = names.back();
  // The last label must be 2 to 9 ASCII letters: "com" passes, while "c" and "c0m" fail.
  if (last.size() < 2 || last.size() > 9) return InputError::EmailInvalid;
  for (char c : last) {
    if (!is_letter(c)) return InputError::EmailInvalid;
  }
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (!is_name_part(names[i], "-", 2)) return InputError::EmailInvalid;
  }
  return std::nullopt;
}

std::optional<LoggedOutViewController::InputError> LoggedOutViewController::validate_password(
    const std::string& text) {
  // Length is counted in UTF-16 units through QString, not in bytes: five accented letters pass
  // although they take ten bytes in UTF-8.
  if (QString::fromStdString(text).size() < 5) return InputError::PasswordInvalid;
  return std::nullopt;
}

std::optional<LoggedOutViewController::InputError> LoggedOutViewController::validate_name(
    const std::string& text) {
  if (QString::fromStdString(text).size() < 2) return InputError::NameInvalid;
  return std::nullopt;
}

std::optional<LoggedOutViewController::InputError> LoggedOutViewController::validate_login_input(
    const std::string& email, const std::string& password) const {
  // The email is checked first, so when both inputs are wrong only the email error is shown.
  if (auto error = validate_email(email)) return error;
  return validate_password(password);
}

template <class Field>
Field* LoggedOutViewController::input_field(const std::string& name, ViewAction action) {
  Field* field = nullptr;
  // The label and the field are placed inside "<name>_field_container". field is assigned by the
  // builder callback and returned after it.
  ViewBuilder::subview<View>(name + "_field_container", [&](View&) {
    ViewBuilder::subview<TextField>(name + "_label");
    field = ViewBuilder::subview<Field>(name + "_field");
    // Only fields given an action respond to Return; on this screen those are the two password
    // fields.
    if (action) field->on_action(std::move(action));
  });
  return field;
}

void LoggedOutViewController::layout() {
  auto weak = weak_factory_.get_weak_ptr();
  ViewBuilder::subview<ImageView>("icon");
  ViewBuilder::subview<TextField>("title");
  login_view_ = ViewBuilder::subview<View>("login_view", [&](View&) {
    google_login_btn_ = ViewBuilder::subview<Button>("google_login_btn");
    google_login_btn_->on_action({weak, &LoggedOutViewController::google_login});
    logging_in_now_ = ViewBuilder::subview<View>(
        "loggin_in_now", [](View&) { ViewBuilder::subview<TextField>("loggin_in_now_label"); });
    ViewBuilder::subview<ImageView>("or_separator");
    email_field_ = input_field<TextField>("email");
    password_field_ =
        input_field<SecureTextField>("password", {weak, &LoggedOutViewController::login});
    login_error_ = ViewBuilder::subview<TextField>("login_error");
    login_btn_ = ViewBuilder::subview<Button>("login_btn");
    login_btn_->on_action({weak, &LoggedOutViewController::login});
    display_register_btn_ = ViewBuilder::subview<Button>("display_register_btn");
    display_register_btn_->on_action({weak, &LoggedOutViewController::display_register});
  });
  register_view_ = ViewBuilder::subview<View>("register_view", [&](View&) {
    register_name_field_ = input_field<TextField>("register_name");
    register_email_field_ = input_field<TextField>("register_email");
    register_password_field_ = input_field<SecureTextField>(
        "register_password", {weak, &LoggedOutViewController::register_account});
    register_error_ = ViewBuilder::subview<TextField>("register_error");
    register_btn_ = ViewBuilder::subview<Button>("register_btn");
    register_btn_->on_action({weak, &LoggedOutViewController::register_account});
    Button* cancel = ViewBuilder::subview<Button>("cancel_register");
    cancel->on_action({weak, &LoggedOutViewController::cancel_register});
  });
  quit_btn_ = ViewBuilder::subview<Button>("quit_btn");
  quit_btn_->on_action({weak, [](LoggedOutViewController& screen) {
                          if (screen.terminate_) screen.terminate_();
                        }});
  // The keychain may answer (or be given up on) while the screen is shown.
  logged_out_observer_ = platform::core::observe(
      UserLoggedOut,
      bind_weak(weak, [](LoggedOutViewController& screen, const platform::core::Notification&) {
        screen.show_keychain_notice_if_needed();
      }));
  // This also runs once at layout, so an unreadable keychain that is already known shows
  // immediately.
  show_keychain_notice_if_needed();
}

void LoggedOutViewController::show_keychain_notice_if_needed() {
  // The notice is skipped while a sign-in is under way so it does not replace that attempt's error
  // text.
  if (!session_.keychain_was_unreadable() || is_signing_in()) return;
  login_error_->set_string_value(kKeychainUnreadableText);
}

const char* LoggedOutViewController::input_error_text(InputError error) {
  switch (error) {
    case InputError::EmailInvalid:
      return kEmailInvalidText;
    case InputError::PasswordInvalid:
      return kPasswordTooShortText;
    case InputError::NameInvalid:
      return kNameTooShortText;
  }
  // Reached only for a value outside the three cases, which falls back to the email text.
  return kEmailInvalidText;
}

void LoggedOutViewController::login() {
  // A disabled button means a sign-in is under way (or has succeeded): Return does nothing then.
  if (!login_btn_->isEnabled()) return;
  // The button is disabled before validation runs; a validation failure goes through
  // email_and_pass_login_failed, which enables it again.
  login_btn_->set_title(kSigningIn);
  login_btn_->setEnabled(false);
  login_error_->set_string_value("");
  // The password kept with the user is the one sent.
  const std::string email = email_field_->string_value();
  const std::string password = password_field_->string_value();
  if (auto error = validate_login_input(email, password)) {
    email_and_pass_login_failed(input_error_text(*error));
    return;
  }
  // While the answer is awaited the link under the button gives the attempt up.
  const unsigned attempt = ++login_attempt_;
  display_register_btn_->set_title(kCancel);
  api_.login_with_email_and_pass(
      email, password,
      WebAPI::UserOutcomeCallback([weak = weak_factory_.get_weak_ptr(), password, attempt](
                                      bool success, std::shared_ptr<User> user, bool refused) {
        LoggedOutViewController* self = weak.get();
        if (!self || attempt != self->login_attempt_) return;
        if (success && user) {
          user->set_password(password);
          // If the session refuses the user, control falls through to the service-failure text.
          if (self->user_was_signed_in(std::move(user))) return;
        }
        // refused separates wrong credentials from a request that failed.
        self->email_and_pass_login_failed(refused ? kWrongPasswordText : kServiceFailedText);
      }));
}

void LoggedOutViewController::email_and_pass_login_failed(const std::string& error) {
  // Incrementing the counter makes any reply still outstanding stale, and cancel_login relies on
  // this.
  ++login_attempt_;
  login_btn_->set_title(kSignIn);
  login_btn_->setEnabled(true);
  display_register_btn_->set_title(kCreateNewAccount);
  login_error_->set_string_value(error);
}

// The disabled login button is the only sign-in flag. After a success the button stays disabled,
// so the screen still counts as signing in.
bool LoggedOutViewController::is_signing_in() const {
  return !login_btn_->isEnabled();
}

void LoggedOutViewController::cancel_login() {
  if (!is_signing_in()) return;
  // The answer, when it comes, finds a newer attempt and is dropped.
  email_and_pass_login_failed();
}

void LoggedOutViewController::display_register() {
  // While a sign-in is under way this link reads Cancel and abandons the attempt instead of
  // opening registration.
  if (is_signing_in()) {
    cancel_login();
    return;
  }
  login_view_->hide();
  register_view_->show();
}

void LoggedOutViewController::cancel_register() {
  login_view_->show();
  register_view_->hide();
}

void LoggedOutViewController::register_account() {
  // Return in the password field does nothing while a registration is waiting for its reply.
  if (!register_btn_->isEnabled()) return;
  const std::string name = register_name_field_->string_value();
  const std::string email = register_email_field_->string_value();
  const std::string password = register_password_field_->string_value();
  // The inputs are checked in the order name, email, password, and only the first error is shown.
  std::optional<InputError> error = validate_name(name);
  if (!error) error = validate_email(email);
  if (!error) error = validate_password(password);
  if (error) {
    register_failed(input_error_text(*error));
    return;
  }
  // A validation failure never reaches this point, so the button stays enabled for a corrected
  // try.
  register_btn_->setEnabled(false);
  register_btn_->set_title(kRegistering);
  register_error_->set_string_value("");
  api_.regsiter_with_email_and_pass(
      name, email, password,
      [weak = weak_factory_.get_weak_ptr(), password](bool success, std::shared_ptr<User> user,
                                                      const std::vector<std::string>& errors) {
        // There is no attempt counter here, so a reply still arrives after Cancel returns to the
        // login view; the weak pointer drops it only once the controller is destroyed.
        LoggedOutViewController* self = weak.get();
        if (!self) return;
        if (success && user) {
          user->set_password(password);
          if (self->user_was_signed_in(std::move(user))) return;
          // The service created the user but the session refused it.
          self->register_failed(kServiceFailedText);
          return;
        }
        auto reasons = registration_failure_text(errors);
        // The service's own reasons go in the alert; the screen only points at it.
        self->register_failed(reasons ? "" : kServiceFailedText, reasons);
      });
}

void LoggedOutViewController::register_failed(const std::string& error,
                                              const std::optional<std::string>& reasons) {
  register_btn_->set_title(kCreateNewAccount);
  register_btn_->setEnabled(true);
  register_error_->set_string_value(error);
  if (!reasons) return;
  // The reasons are logged and shown in a modal alert; without reasons only the inline text is
  // set.
  platform::core::system_log(*reasons);
  // Modal: the screen may be gone when it returns, so nothing of it is used afterwards.
  alerts_.run_modal(platform::core::Alert{
      "Failed to create user", *reasons, platform::core::AlertStyle::warning, {}});
}

void LoggedOutViewController::google_login() {
  // The counter tags this start, and window_controller_finished drops any result carrying an older
  // tag.
  const unsigned attempt = ++google_attempt_;
  // Dropping the earlier sign-in ends it: its browser page finds no one listening.
  login_window_controller_.reset();
  // The returned object is held in login_window_controller_ until the result arrives or a newer
  // start replaces it.
  login_window_controller_ = start_google_sign_in_(
      [weak = weak_factory_.get_weak_ptr(), attempt](const platform::net::OAuth2SignInResult& r) {
        if (LoggedOutViewController* self = weak.get())
          self->window_controller_finished(attempt, r);
      });
}

void LoggedOutViewController::window_controller_finished(
    unsigned attempt, const platform::net::OAuth2SignInResult& result) {
  // A reply of an attempt that a newer one replaced.
  if (attempt != google_attempt_) return;
  login_window_controller_.reset();
  // A failed sign-in is logged and the popover shown again; the Google button is left as it was.
  if (!result.succeeded()) {
    platform::core::system_log("Could not login");
    platform::core::system_log(result.error);
    platform::core::post(DisplayPopover);
    return;
  }
  // An error from the Google side's keychain is only logged, and the sign-in continues.
  if (!result.keychain_error.empty())
    platform::core::system_log("Could not keep the Google sign-in: " + result.keychain_error);
  // The "logging in" view replaces the Google button until google_login_failed swaps them back or
  // the screen is replaced.
  logging_in_now_->show();
  google_login_btn_->hide();
  continue_google_login_procedure(std::make_shared<GoogleAuth>(result.authorization));
}

void LoggedOutViewController::continue_google_login_procedure(
    std::shared_ptr<GoogleAuth> google_auth) {
  auto weak = weak_factory_.get_weak_ptr();
  api_.fetch_google_user_info(
      google_auth, [weak, google_auth](bool success, std::shared_ptr<GoogleUserInfo> info) {
        LoggedOutViewController* self = weak.get();
        if (!self) return;
        if (!success || !info) {
          platform::core::system_log("Failed to fetch user info from Google");
          self->google_login_failed();
          return;
        }
        self->login_with_google_info(*info, google_auth);
      });
}

void LoggedOutViewController::login_with_google_info(const GoogleUserInfo& info,
                                                     std::shared_ptr<GoogleAuth> google_auth) {
  auto weak = weak_factory_.get_weak_ptr();
  api_.login_or_create_user_with_google_info(
      info, [weak, google_auth](bool success, std::shared_ptr<User> user) {
        LoggedOutViewController* self = weak.get();
        if (!self) return;
        if (!success || !user) {
          platform::core::system_log("Failed to login or register with Quorbly via Google");
          self->google_login_failed();
          return;
        }
        // A refusal by the session is treated like a failed Google login, which brings the button
        // back.
        if (!self->user_was_signed_in(std::move(user), google_auth)) self->google_login_failed();
      });
}

void LoggedOutViewController::google_login_failed() {
  logging_in_now_->hide();
  google_login_btn_->show();
}

bool LoggedOutViewController::user_was_signed_in(std::shared_ptr<User> user,
                                                 std::shared_ptr<GoogleAuth> google_auth) {
  // The keychain answers later (it may wait for its unlock prompt): the user is signed in for
  // this run meanwhile, and is told when the session could not be kept. The alert presenter is the
  // application's and outlives this screen, which the sign-in replaces.
  auto stored = [alerts = &alerts_](const std::optional<std::string>& error) {
    if (error) alerts->run_modal(not_remembered_alert(*error));
  };
  // A returned error means the user was refused, so nothing is posted and the caller shows its own
  // failure.
  if (auto error = session_.authenticated(std::move(user), std::move(google_auth), stored)) {
    // A refused user leaves the session as it was.
    platform::core::system_log("Could not keep the session: " + *error);
    return false;
  }
  // The interface replaces this screen on UserLoggedIn: nothing of it is used after the posts.
  platform::core::post(UserLoggedIn);
  // DisplayPopover is posted after UserLoggedIn.
  platform::core::post(DisplayPopover);
  return true;
}

}  // namespace quorbly
