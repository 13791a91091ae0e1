/*
 * Exercises the sign-in and registration screens without a display, using QTest keys and direct
 * clicks against the development server. The server also serves the Google OAuth endpoints through
 * a mounted GoogleStandIn. SetUp points the Google authorization and token URLs at that server and
 * records every UserLoggedIn, UserLoggedOut and DisplayPopover notice in posted_, so tests can
 * compare the sequence. screen() replaces the fixture's screen with a new one whose Google sign-in
 * counts its starts and records the URL it would open. It opens that URL in a fake browser only
 * while browser_opens_ is set. The server may answer out of order, so a test that must know
 * earlier replies were handled sends one more sign-in and waits for its reply.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QLineEdit>
#include <QTest>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/lib/notifications.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/auto_signin_view_controller.h"
#include "app/views/popover_views/logged_out_view_controller.h"
#include "platform/core/notification_center.h"
#include "platform/net/keychain.h"
#include "platform/net/linked_loopback_module.h"
#include "tests/app/api/web_service_fixture.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/fake_browser.h"
#include "tests/support/net/memory_keychain.h"
#include "tests/support/ui/screen_harness.h"
#include "tools/devserver/google_stand_in.h"

namespace quorbly {
namespace {

using platform::net::OAuth2SignIn;

// The sign-in screens against the development server, which also plays Google.
class SignInScreensTest : public test_support::WebServiceTest {
 protected:
  void SetUp() override {
    // The Qt application has to exist before any widget is built.
    platform::ui::test_support::application();
    WebServiceTest::SetUp();
    auto settings = Config::settings();
    settings.google_authorization_url =
        server_->base_url() + devserver::GoogleStandIn::kAuthorizationPath;
    settings.google_token_url = server_->base_url() + devserver::GoogleStandIn::kTokenPath;
    settings.google_client_id = "000000000000.apps.googleusercontent.com";
    settings.google_client_secret = "devserver-client-secret";
    Config::set_settings(settings);
    register_stylesheets();
    // Every notice with one of these three names is appended, in order.
    for (const char* name : {UserLoggedIn, UserLoggedOut, DisplayPopover}) {
      observers_.push_back(platform::core::observe(
          name, [this](const platform::core::Notification& n) { posted_.push_back(n.name); }));
    }
  }
  void TearDown() override {
    // The screen goes first, while the api and session it refers to still exist.
    screen_.reset();
    observers_.clear();
    WebServiceTest::TearDown();
  }

  void install_extra_routes(devserver::DevServer& server) override {
    server.add_routes([this](httplib::Server& routes) { google_.mount(routes); });
  }

  // The screen, built, with the Google sign-in going to the fake browser.
  LoggedOutViewController& screen() {
    // The assignment destroys the previous screen, if there was one.
    screen_ = std::make_unique<LoggedOutViewController>(
        *api_, session_, alerts_,
        [this](OAuth2SignIn::Completion completion) {
          // Counts starts, so a test can see how many attempts were begun.
          ++google_sign_ins_;
          return OAuth2SignIn::start(
              GoogleAuth::sign_in_options(),
              std::make_shared<platform::net::LinkedLoopbackModule>(),
              [this](const std::string& url) {
                opened_.push_back(url);
                // When browser_opens_ is false, returns true without opening anything, so the
                // sign-in waits as if the page had been left alone.
                return !browser_opens_ || browser_.open(url);
              },
              std::move(completion));
        },
        [this] { ++terminations_; });
    // Calling view() builds the widgets, so the field and button accessors return them.
    screen_->view();
    return *screen_;
  }

  static void type(platform::ui::TextField* field, const std::string& text) {
    // Clears the field first, so typing replaces its text instead of appending to it.
    field->line_edit()->clear();
    QTest::keyClicks(field->line_edit(), QString::fromStdString(text));
  }

  void fill_sign_in(const std::string& email, const std::string& password) {
    type(screen_->email_field(), email);
    type(screen_->password_field(), password);
  }

  void fill_registration(const std::string& name, const std::string& email,
                         const std::string& password) {
    type(screen_->register_name_field(), name);
    type(screen_->register_email_field(), email);
    type(screen_->register_password_field(), password);
  }

  // Counts the requests the server received at the path, whatever their outcome.
  int requests_to(const std::string& path) {
    int count = 0;
    for (const auto& request : received()) {
      if (request.path == path) ++count;
    }
    return count;
  }

  bool wait_for_post(const std::string& name) {
    // Runs the loop until at least one notice with that name has been posted.
    return loop_.run_until([&] { return posted(name) > 0; });
  }
  int posted(const std::string& name) const {
    return static_cast<int>(std::count(posted_.begin(), posted_.end(), name));
  }

  // Waits for the reply to a request sent now (and for the server to have noted it), so that the
  // replies to the requests the server had answered before have had their turn. The server may
  // answer requests in another order than they were sent (an address it knows takes longer to
  // check a password for), so a request sent earlier need not have been answered yet.
  bool wait_for_a_later_reply() {
    // Sends a sign-in for a separate address and waits for its reply, then drains the loop so
    // replies already in are handled, and finally waits until the server has noted that request.
    bool later_reply = false;
    api_->login_with_email_and_pass(kLaterReplyAddress, "secret1",
                                    [&](bool, std::shared_ptr<User>) { later_reply = true; });
    bool arrived = wait_for(later_reply);
    loop_.run_until_idle();
    // The server records the address form-encoded, with the at sign as %40.
    return arrived &&
           test_support::wait_until([&] { return sign_ins_sent_for("later%40example.com"); });
  }
  static constexpr const char* kLaterReplyAddress = "later@example.com";

  // Waits until the server has answered `count` e-mail sign-ins for the address and their replies
  // have had their turn.
  bool wait_for_sign_ins_answered(const std::string& encoded_email, int count = 1) {
    // First waits until the server has noted count matching sign-ins, then for a later reply, so
    // the replies to them have had their turn.
    return test_support::wait_until([&] { return sign_ins_sent_for(encoded_email) >= count; }) &&
           wait_for_a_later_reply();
  }

  // The e-mail sign-ins the server received for the address (as sent, form-encoded).
  int sign_ins_sent_for(const std::string& encoded_email) {
    int count = 0;
    for (const auto& request : received()) {
      // Matches on the form body. The trailing & stops an address from matching a longer address
      // that begins the same way.
      if (request.path == "/api/sessions/authenticate" &&
          request.body.find("email=" + encoded_email + "&") != std::string::npos)
        ++count;
    }
    return count;
  }

  // The session as the next launch finds it in the keychain.
  static std::shared_ptr<const User> stored_user() {
    auto stored = platform::net::Keychain::standard().get_password(
        UserSession::KEYCHAIN_SERVICE_NAME, UserSession::USER_SESSION_KEY_NAME);
    // Null when the keychain has no entry under the session's service and key names.
    return stored.password ? User::from_serialized(*stored.password) : nullptr;
  }

  devserver::GoogleStandIn google_;
  test_support::RecordingAlerts alerts_;
  test_support::FakeBrowser browser_;
  bool browser_opens_ = true;
  std::vector<std::string> opened_;
  int google_sign_ins_ = 0;
  int terminations_ = 0;
  std::vector<platform::core::NotificationObserver> observers_;
  std::vector<std::string> posted_;
  std::unique_ptr<LoggedOutViewController> screen_;
};

TEST_F(SignInScreensTest, EmailSignInStoresTheSessionWithThePasswordSent) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  auto& s = screen();
  fill_sign_in("ann@example.com", "secret1");
  // perform_click sends the request and changes the button at once. The reply arrives only once
  // the loop runs.
  s.login_btn()->perform_click();
  EXPECT_EQ(s.login_btn()->title(), "Signing you in...");
  EXPECT_FALSE(s.login_btn()->isEnabled());
  std::cout << "screenshot: "
            << platform::ui::test_support::ScreenHarness::save_png(s.view(),
                                                                   "sign_in_screen_signing_in")
            << "\n";
  // The fields stay editable meanwhile; what is typed now is not the password that was sent.
  EXPECT_TRUE(s.password_field()->isEnabled());
  // Typing after the click must not change the stored password, which comes from the request.
  type(s.password_field(), "typed-later");
  ASSERT_TRUE(wait_for_post(DisplayPopover));
  // UserLoggedIn comes before DisplayPopover, and nothing else is posted.
  EXPECT_EQ(posted_, (std::vector<std::string>{UserLoggedIn, DisplayPopover}));
  auto user = session_.user();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->email(), "ann@example.com");
  EXPECT_EQ(user->password(), "secret1");
  EXPECT_FALSE(session_.is_google_authenticated());
  auto stored = stored_user();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password(), "secret1");
  // The keychain holds the same auth token as the session.
  EXPECT_EQ(stored->auth_token(), user->auth_token());
  // The screen stays as it is until the interface replaces it.
  EXPECT_EQ(s.login_btn()->title(), "Signing you in...");
}

// The keychain waits for its unlock prompt: the person is signed in meanwhile; when the keychain
// then refuses, an alert says the sign-in will not be remembered, and the person stays signed in.
TEST_F(SignInScreensTest, AKeychainThatRefusesLeavesThePersonSignedInAndSaysSo) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  auto& keychain =
      dynamic_cast<platform::net::MemoryKeychain&>(platform::net::Keychain::standard());
  // hold_work keeps keychain work pending until release_work, and fail_writes makes the write fail
  // when it runs.
  keychain.hold_work();
  keychain.fail_writes("Cannot create an item in a locked collection");
  auto& s = screen();
  fill_sign_in("ann@example.com", "secret1");
  s.login_btn()->perform_click();
  // The sign-in completes while the keychain write is still pending.
  ASSERT_TRUE(wait_for_post(DisplayPopover)) << "the sign-in waited for the keychain";
  EXPECT_TRUE(session_.is_logged_in());
  EXPECT_TRUE(alerts_.shown.empty());
  screen_.reset();  // the interface replaces the screen on UserLoggedIn

  keychain.release_work();
  // The failed write is reported in a single alert, after the screen has gone.
  ASSERT_TRUE(loop_.run_until([&] { return !alerts_.shown.empty(); }));
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].message, "Your sign-in will not be remembered");
  EXPECT_NE(alerts_.shown[0].informative_text.find("locked collection"), std::string::npos);
  EXPECT_TRUE(session_.is_logged_in());
  // Nothing was stored, so the next launch finds no session.
  EXPECT_FALSE(stored_user());
}

// "Signing you in..." can be given up with the link under the button, which reads "Cancel"
// meanwhile; the answer that comes afterwards is dropped.
TEST_F(SignInScreensTest, SigningInCanBeCancelled) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  auto& s = screen();
  fill_sign_in("ann@example.com", "secret1");
  s.login_btn()->perform_click();
  // While the request runs, the link under the button reads Cancel.
  EXPECT_EQ(s.display_register_btn()->title(), "Cancel");
  std::cout << "screenshot: "
            << platform::ui::test_support::ScreenHarness::save_png(s.view(),
                                                                   "sign_in_screen_cancellable")
            << "\n";
  // Clicking the link resets the button's title and state and keeps the sign-in pane.
  s.display_register_btn()->perform_click();
  EXPECT_EQ(s.login_btn()->title(), "Sign In");
  EXPECT_TRUE(s.login_btn()->isEnabled());
  EXPECT_EQ(s.display_register_btn()->title(), "Create New Account");
  EXPECT_FALSE(s.login_view()->isHidden()) << "the link opened the registration instead";
  // The request is not withdrawn; its reply, once in, changes nothing.
  ASSERT_TRUE(wait_for_sign_ins_answered("ann%40example.com"));
  // Two requests: the cancelled sign-in and the one sent by wait_for_a_later_reply.
  EXPECT_EQ(requests_to("/api/sessions/authenticate"), 2);
  // The reply to the cancelled request posts nothing and signs no one in.
  EXPECT_EQ(posted(UserLoggedIn), 0);
  EXPECT_FALSE(session_.is_logged_in());

  // A new attempt signs in as usual.
  s.login_btn()->perform_click();
  // The fields still hold what was typed, so clicking again retries with it.
  EXPECT_TRUE(wait_for_post(UserLoggedIn));
}

TEST_F(SignInScreensTest, WrongPasswordRestoresTheButton) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  auto& s = screen();
  fill_sign_in("ann@example.com", "wrong-password");
  s.login_btn()->perform_click();
  EXPECT_FALSE(s.login_btn()->isEnabled());
  // The button comes back once the refusal has been handled.
  ASSERT_TRUE(loop_.run_until([&] { return s.login_btn()->isEnabled(); }));
  EXPECT_EQ(s.login_btn()->title(), "Sign In");
  EXPECT_TRUE(posted_.empty());
  EXPECT_FALSE(session_.is_logged_in());
  EXPECT_FALSE(stored_user());
  EXPECT_TRUE(alerts_.shown.empty());
  // The screen says why, without an alert.
  EXPECT_EQ(s.login_error()->string_value(), LoggedOutViewController::kWrongPasswordText);
  EXPECT_FALSE(s.login_error()->isHidden());
  std::cout << "screenshot: "
            << platform::ui::test_support::ScreenHarness::save_png(s.view(),
                                                                   "sign_in_screen_wrong_password")
            << "\n";
  // The next attempt starts without it; a service that fails says so instead.
  devserver::Fault fault;
  fault.path = "/api/sessions/authenticate";
  // The fault on the path makes the next sign-in fail at the server, so the screen shows the
  // service-failed text, not the wrong-password text.
  server_->faults().add(fault);
  s.login_btn()->perform_click();
  // The old error is cleared as soon as the new attempt starts.
  EXPECT_EQ(s.login_error()->string_value(), "");
  ASSERT_TRUE(loop_.run_until([&] { return s.login_btn()->isEnabled(); }));
  EXPECT_EQ(s.login_error()->string_value(), LoggedOutViewController::kServiceFailedText);
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(SignInScreensTest, InputThatFailsTheChecksIsNotSent) {
  struct Case {
    const char* email;
    const char* password;
    const char* error;
  };
  // Each case fails a check before anything is sent: a four-character password, an address with a
  // plus sign, an address with a line break, and both fields empty, which reports the address
  // first.
  const Case cases[] = {
      {"ann@example.com", "1234", LoggedOutViewController::kPasswordTooShortText},
      {"ann+x@example.com", "secret1", LoggedOutViewController::kEmailInvalidText},
      {"ann@example.com\njunk", "secret1", LoggedOutViewController::kEmailInvalidText},
      {"", "", LoggedOutViewController::kEmailInvalidText}};
  auto& s = screen();
  for (const Case& c : cases) {
    s.email_field()->set_string_value(c.email);
    s.password_field()->set_string_value(c.password);
    // The checks run on click, and the button never switches to signing in.
    s.login_btn()->perform_click();
    EXPECT_EQ(s.login_btn()->title(), "Sign In") << c.email;
    EXPECT_TRUE(s.login_btn()->isEnabled()) << c.email;
    EXPECT_EQ(s.login_error()->string_value(), c.error) << c.email;
  }
  EXPECT_TRUE(alerts_.shown.empty());
  loop_.run_until_idle();
  // None of the cases sent a request.
  EXPECT_EQ(requests_to("/api/sessions/authenticate"), 0);
  EXPECT_TRUE(posted_.empty());
  // Nor was anything logged.
  EXPECT_TRUE(logs().empty());
}

TEST_F(SignInScreensTest, ReturnInThePasswordFieldSignsInOnceWhileItsRequestRuns) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  auto& s = screen();
  fill_sign_in("ann@example.com", "secret1");
  // Return in the password field signs in, as the button does.
  QTest::keyClick(s.password_field()->line_edit(), Qt::Key_Return);
  EXPECT_EQ(s.login_btn()->title(), "Signing you in...");
  // A second Return and a click while the request runs are both ignored.
  QTest::keyClick(s.password_field()->line_edit(), Qt::Key_Return);
  s.login_btn()->perform_click();
  ASSERT_TRUE(wait_for_post(DisplayPopover));
  // Nor once it has succeeded.
  QTest::keyClick(s.password_field()->line_edit(), Qt::Key_Return);
  // The later reply makes sure that any extra request would already have been counted.
  ASSERT_TRUE(wait_for_a_later_reply());
  EXPECT_EQ(posted(UserLoggedIn), 1);
  // Exactly one request for the address reached the server.
  EXPECT_EQ(sign_ins_sent_for("ann%40example.com"), 1);
}

TEST_F(SignInScreensTest, ScreenDroppedWhileItsSignInRunsIsNotCalledBack) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  // Refused: the client logs the refusal after the screen's callback has had its turn.
  screen();
  // The screen is destroyed right after the click, before any reply can arrive.
  fill_sign_in("ann@example.com", "wrong-password");
  screen_->login_btn()->perform_click();
  screen_.reset();
  ASSERT_TRUE(loop_.run_until([&] { return logged("Request failed: unauthorized (401)"); }));

  // Accepted: no one is signed in by a screen that is gone.
  screen();
  fill_sign_in("ann@example.com", "secret1");
  screen_->login_btn()->perform_click();
  screen_.reset();
  // Two sign-ins for the address now: the refused one and this one.
  ASSERT_TRUE(wait_for_sign_ins_answered("ann%40example.com", 2));
  EXPECT_TRUE(posted_.empty());
  // The accepted reply signed no one in, because its screen is gone.
  EXPECT_FALSE(session_.is_logged_in());

  // A registration that fails after its screen went: the client logs the failure after the
  // screen's callback has had its turn.
  devserver::Fault fault;
  fault.path = "/api/sessions/create_user";
  server_->faults().add(fault);
  // display_register switches the new screen to the registration pane.
  screen().display_register();
  fill_registration("Bo", "bo@example.com", "secret22");
  screen_->register_btn()->perform_click();
  screen_.reset();
  ASSERT_TRUE(
      loop_.run_until([&] { return logged("Request failed: internal server error (500)"); }));
  EXPECT_TRUE(posted_.empty());
}

// The interface replaces a screen on the notice the screen itself posts, while the screen's own
// code is still on the stack.
TEST_F(SignInScreensTest, ScreensDroppedOnTheirOwnNoticeAreLeftAlone) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  // This observer destroys the screen from inside the UserLoggedIn notice that the screen itself
  // posts.
  auto drop = platform::core::observe(
      UserLoggedIn, [this](const platform::core::Notification&) { screen_.reset(); });
  screen();
  fill_sign_in("ann@example.com", "secret1");
  QTest::keyClick(screen_->password_field()->line_edit(), Qt::Key_Return);
  ASSERT_TRUE(wait_for_post(DisplayPopover));
  // The screen is gone, and DisplayPopover still followed UserLoggedIn.
  EXPECT_FALSE(screen_);
  EXPECT_EQ(posted_, (std::vector<std::string>{UserLoggedIn, DisplayPopover}));

  // The same holds for the automatic sign-in screen, destroyed on the UserLoggedOut its cancel
  // button posts.
  auto auto_signin = std::make_unique<AutoSigninViewController>(session_);
  auto drop_auto_signin = platform::core::observe(
      UserLoggedOut, [&](const platform::core::Notification&) { auto_signin.reset(); });
  auto_signin->view()->show();
  // A mouse click through QTest, so the button's handler is on the stack when its screen is
  // destroyed.
  QTest::mouseClick(auto_signin->cancel_btn(), Qt::LeftButton);
  EXPECT_FALSE(auto_signin);
  EXPECT_EQ(posted(UserLoggedOut), 1);
  EXPECT_FALSE(session_.is_logged_in());
}

TEST_F(SignInScreensTest, RegistrationSignsTheNewAccountIn) {
  auto& s = screen();
  s.display_register();
  fill_registration("Bo", "bo@example.com", "secret22");
  s.register_btn()->perform_click();
  // The button shows progress and is disabled while the request runs.
  EXPECT_EQ(s.register_btn()->title(), "Registering...");
  EXPECT_FALSE(s.register_btn()->isEnabled());
  // Changing the password after sending does not change the one the session keeps.
  type(s.register_password_field(), "typed-later");
  ASSERT_TRUE(wait_for_post(DisplayPopover));
  EXPECT_EQ(posted_, (std::vector<std::string>{UserLoggedIn, DisplayPopover}));
  auto user = session_.user();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name(), "Bo");
  EXPECT_EQ(user->password(), "secret22");
  // The server's store accepts the new credentials.
  EXPECT_TRUE(server_->store().authenticate("bo@example.com", "secret22"));
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(SignInScreensTest, RefusedRegistrationShowsTheServicesReasonsInOneAlert) {
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  auto& s = screen();
  s.display_register();
  // Long enough here, too short for the service; and the address is taken.
  fill_registration("Bo", "ann@example.com", "12345");
  // Five characters pass the screen's own check but fail the service's minimum of six.
  QTest::keyClick(s.register_password_field()->line_edit(), Qt::Key_Return);
  EXPECT_EQ(s.register_btn()->title(), "Registering...");
  // A second Return while registering is ignored; only one request is counted below.
  QTest::keyClick(s.register_password_field()->line_edit(), Qt::Key_Return);
  ASSERT_TRUE(loop_.run_until([&] { return !alerts_.shown.empty(); }));
  // The service's reasons, joined with a space, form the alert text and the log line.
  const std::string reasons =
      "Email has already been taken Password is too short (minimum is 6 characters)";
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].message, "Failed to create user");
  EXPECT_EQ(alerts_.shown[0].informative_text, reasons);
  // The alert adds no buttons of its own.
  EXPECT_TRUE(alerts_.shown[0].buttons.empty());
  EXPECT_TRUE(logged(reasons));
  EXPECT_EQ(s.register_btn()->title(), "Create New Account");
  EXPECT_TRUE(s.register_btn()->isEnabled());
  // The line under the fields stays empty, because the alert carries the reasons.
  EXPECT_EQ(s.register_error()->string_value(), "");
  // After a later reply, still one request and one alert.
  ASSERT_TRUE(wait_for_a_later_reply());
  EXPECT_EQ(requests_to("/api/sessions/create_user"), 1);
  EXPECT_EQ(alerts_.shown.size(), 1u);
  EXPECT_TRUE(posted_.empty());
}

TEST_F(SignInScreensTest, RegistrationThatFailsWithoutReasonsShowsNoAlert) {
  devserver::Fault fault;
  fault.path = "/api/sessions/create_user";
  server_->faults().add(fault);
  auto& s = screen();
  s.display_register();
  fill_registration("Bo", "bo@example.com", "secret22");
  s.register_btn()->perform_click();
  // A failure with no reasons shows the service-failed text under the fields, not an alert.
  ASSERT_TRUE(loop_.run_until([&] { return s.register_btn()->isEnabled(); }));
  EXPECT_EQ(s.register_btn()->title(), "Create New Account");
  EXPECT_TRUE(alerts_.shown.empty());
  EXPECT_TRUE(posted_.empty());
  EXPECT_EQ(s.register_error()->string_value(), LoggedOutViewController::kServiceFailedText);
}

TEST_F(SignInScreensTest, RegistrationInputThatFailsTheChecksIsNotSent) {
  auto& s = screen();
  s.display_register();
  // Each row holds a name, an address, a password and the expected message: names of one or zero
  // characters, an address with no dot after the at sign, an empty address, and passwords of 2 and
  // 4 characters.
  const char* const rows[][4] = {
      {"B", "bo@example.com", "secret22", LoggedOutViewController::kNameTooShortText},
      {"", "bo@example.com", "secret22", LoggedOutViewController::kNameTooShortText},
      {"Bo", "bo@example", "secret22", LoggedOutViewController::kEmailInvalidText},
      {"Bo", "", "secret22", LoggedOutViewController::kEmailInvalidText},
      {"Bo", "bo@example.com", "12", LoggedOutViewController::kPasswordTooShortText},
      {"Bo", "bo@example.com", "1234", LoggedOutViewController::kPasswordTooShortText}};
  for (const auto& row : rows) {
    fill_registration(row[0], row[1], row[2]);
    s.register_btn()->perform_click();
    // The button never changes, so nothing was sent.
    EXPECT_EQ(s.register_btn()->title(), "Create New Account") << row[0] << row[1] << row[2];
    EXPECT_TRUE(s.register_btn()->isEnabled());
    EXPECT_EQ(s.register_error()->string_value(), row[3]) << row[0] << row[1] << row[2];
  }
  std::cout << "screenshot: "
            << platform::ui::test_support::ScreenHarness::save_png(s.view(),
                                                                   "sign_in_screen_short_password")
            << "\n";
  loop_.run_until_idle();
  EXPECT_EQ(requests_to("/api/sessions/create_user"), 0);
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(SignInScreensTest, SwitchingPanesKeepsWhatWasTyped) {
  auto& s = screen();
  fill_sign_in("ann@example.com", "secret1");
  // The link switches the screen to the registration pane.
  s.display_register_btn()->perform_click();
  EXPECT_TRUE(s.login_view()->isHidden());
  EXPECT_FALSE(s.register_view()->isHidden());
  auto tree = platform::ui::test_support::ScreenHarness::tree(s.view());
  // The cancel button is found by its object name in the widget tree.
  const auto* cancel = tree.find("cancel_register");
  ASSERT_TRUE(cancel);
  // The tree hands out const widgets, so the cast lets the test click this one.
  const_cast<platform::ui::Button*>(dynamic_cast<const platform::ui::Button*>(cancel->widget))
      ->perform_click();
  EXPECT_FALSE(s.login_view()->isHidden());
  EXPECT_TRUE(s.register_view()->isHidden());
  // The sign-in fields keep their text across both switches.
  EXPECT_EQ(s.email_field()->string_value(), "ann@example.com");
  EXPECT_EQ(s.password_field()->string_value(), "secret1");
  EXPECT_EQ(s.login_btn()->title(), "Sign In");
}

// The keyring's unlock prompt at launch was dismissed: the empty form says why.
TEST_F(SignInScreensTest, AKeychainThatCouldNotBeReadAtLaunchIsExplained) {
  auto& keychain =
      dynamic_cast<platform::net::MemoryKeychain&>(platform::net::Keychain::standard());
  // Runs once with the screen built before the keychain read fails, and once with it built after.
  for (bool shown_first : {true, false}) {
    SCOPED_TRACE(shown_first ? "screen shown while the keychain waits" : "screen shown after");
    keychain.fail_reads("The prompt was dismissed");
    // hold_work keeps the read pending, and fail_reads makes it fail once released.
    keychain.hold_work();
    if (shown_first) {
      auto& s = screen();
      // Before the read has failed, the screen shows no error.
      EXPECT_EQ(s.login_error()->string_value(), "");
    }
    bool loaded = false;
    session_.load_from_keychain([&](UserSession&) { loaded = true; });
    keychain.release_work();
    ASSERT_TRUE(loop_.run_until([&] { return loaded; }));
    // The first round reuses the screen built earlier; the second builds a new one.
    auto& s = shown_first ? *screen_ : screen();
    EXPECT_EQ(s.login_error()->string_value(), LoggedOutViewController::kKeychainUnreadableText);
    std::cout << "screenshot: "
              << platform::ui::test_support::ScreenHarness::save_png(
                     s.view(), "sign_in_screen_keychain_unreadable")
              << "\n";
    // Reads succeed again, for the next round and for the rest of the test.
    keychain.fail_reads(std::nullopt);
  }

  // Once someone has signed in, a later sign-out shows a plain form.
  server_->store().create_user("Ann", "ann@example.com", "secret1");
  auto& s = screen();
  fill_sign_in("ann@example.com", "secret1");
  s.login_btn()->perform_click();
  ASSERT_TRUE(wait_for_post(UserLoggedIn));
  // Signing out after a successful sign-in leaves a new screen's error empty, even though the
  // keychain read failed earlier.
  session_.logout_and_delete_session();
  EXPECT_EQ(screen().login_error()->string_value(), "");
}

TEST_F(SignInScreensTest, QuitEndsTheRunAtOnce) {
  auto& s = screen();
  // Quit runs the termination callback given to the screen, once.
  s.quit_btn()->perform_click();
  EXPECT_EQ(terminations_, 1);
}

TEST_F(SignInScreensTest, GoogleSignInThroughTheBrowser) {
  auto& s = screen();
  s.google_login_btn()->perform_click();
  ASSERT_EQ(opened_.size(), 1u);
  // Once the browser is back, "Please wait..." stands in for the button until the service
  // answers.
  ASSERT_TRUE(loop_.run_until([&] { return !s.logging_in_now()->isHidden(); }));
  // While the service is being asked, the wait label takes the button's place.
  EXPECT_TRUE(s.google_login_btn()->isHidden());
  std::cout << "screenshot: "
            << platform::ui::test_support::ScreenHarness::save_png(s.view(),
                                                                   "sign_in_screen_google_wait")
            << "\n";
  ASSERT_TRUE(wait_for_post(DisplayPopover));
  EXPECT_EQ(posted_, (std::vector<std::string>{UserLoggedIn, DisplayPopover}));
  EXPECT_TRUE(session_.is_google_authenticated());
  auto user = session_.user();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->email(), "dev.user@example.com");
  EXPECT_EQ(session_.google_auth()->email_address(), "dev.user@example.com");
  EXPECT_NE(request_to("POST", "/api/sessions/authenticate_with_google")
                .body.find("google_auth[uid]=104857600000000000001"),
            std::string::npos);
}

TEST_F(SignInScreensTest, GoogleSignInRefusedInTheBrowserBringsThePopoverBack) {
  google_.refuse_sign_ins(true);
  auto& s = screen();
  s.google_login_btn()->perform_click();
  // DisplayPopover still comes, so the popover reopens with the button back and no one signed in.
  ASSERT_TRUE(wait_for_post(DisplayPopover));
  EXPECT_TRUE(logged("Could not login"));
  EXPECT_TRUE(logged("The sign-in was cancelled"));
  EXPECT_FALSE(s.google_login_btn()->isHidden());
  EXPECT_TRUE(s.logging_in_now()->isHidden());
  EXPECT_EQ(posted(UserLoggedIn), 0);
}

TEST_F(SignInScreensTest, AbandonedGoogleSignInEndsAndTheNextClickStartsAfresh) {
  browser_opens_ = false;  // the user leaves the browser's page alone
  auto& s = screen();
  s.google_login_btn()->perform_click();
  // Nine minutes on the loop's clock are not yet enough to end the attempt.
  loop_.advance(std::chrono::minutes(9));
  EXPECT_EQ(posted(DisplayPopover), 0);
  EXPECT_FALSE(s.google_login_btn()->isHidden());
  // At ten minutes the attempt ends: DisplayPopover is posted once and the failure is logged.
  loop_.advance(std::chrono::minutes(1));
  loop_.run_until_idle();
  EXPECT_EQ(posted(DisplayPopover), 1);
  EXPECT_TRUE(logged("Could not login"));
  EXPECT_FALSE(s.google_login_btn()->isHidden());
  EXPECT_TRUE(s.logging_in_now()->isHidden());

  // Abandoned again, then the button once more: the earlier attempt ends without a word and
  // the new one signs in.
  s.google_login_btn()->perform_click();
  // The next click, with the browser now opening, starts a third attempt, and the second attempt
  // ends without posting.
  browser_opens_ = true;
  s.google_login_btn()->perform_click();
  // Three starts in all: the first, the abandoned second and the one that signs in.
  EXPECT_EQ(google_sign_ins_, 3);
  ASSERT_TRUE(wait_for_post(UserLoggedIn));
  // Eleven more minutes pass the abandoned attempt's limit, yet DisplayPopover stays at 2: one
  // from the first timeout and one from the sign-in.
  loop_.advance(std::chrono::minutes(11));
  loop_.run_until_idle();
  EXPECT_EQ(posted(DisplayPopover), 2);
  EXPECT_EQ(posted(UserLoggedIn), 1);
}

TEST_F(SignInScreensTest, GoogleAccountRefusedByTheServiceRestoresTheButton) {
  devserver::Fault fault;
  fault.path = "/api/sessions/authenticate_with_google";
  // The fault makes the service fail the Google sign-in after the browser step succeeds.
  server_->faults().add(fault);
  auto& s = screen();
  s.google_login_btn()->perform_click();
  ASSERT_TRUE(loop_.run_until(
      [&] { return logged("Failed to login or register with Quorbly via Google"); }));
  EXPECT_FALSE(s.google_login_btn()->isHidden());
  EXPECT_TRUE(s.logging_in_now()->isHidden());
  EXPECT_TRUE(posted_.empty());
  EXPECT_FALSE(session_.is_logged_in());
}

TEST_F(SignInScreensTest, ScreenDroppedDuringGoogleSignInIsNotCalledBack) {
  screen().google_login_btn()->perform_click();
  // Waits until the browser step is done and the service is about to be asked.
  ASSERT_TRUE(loop_.run_until([&] { return !screen_->logging_in_now()->isHidden(); }));
  screen_.reset();
  // The screen's own request for the profile (the sign-in made the first) is answered to no one,
  // so the chain stops there.
  ASSERT_TRUE(test_support::wait_until([&] { return google_.user_info_requests() >= 2; }));
  ASSERT_TRUE(wait_for_a_later_reply());
  // No request reached the service's Google endpoint, so the chain stopped at the profile request.
  EXPECT_EQ(requests_to("/api/sessions/authenticate_with_google"), 0);
  EXPECT_TRUE(posted_.empty());
  EXPECT_FALSE(session_.is_logged_in());
}

TEST_F(SignInScreensTest, CancelOfTheAutomaticSignInGivesUpTheStoredSession) {
  // A Google account, as the last run left it: the user and the Google authorisation stored.
  screen().google_login_btn()->perform_click();
  // Signing in with Google stores both the user and the Google authorisation.
  ASSERT_TRUE(wait_for_post(UserLoggedIn));
  screen_.reset();
  ASSERT_TRUE(stored_user());
  ASSERT_TRUE(GoogleAuth::fetch_from_keychain()->email_address());
  // Clears the notices so that only the ones from cancelling are counted.
  posted_.clear();

  AutoSigninViewController auto_signin(session_);
  auto_signin.view();
  // Cancel posts only UserLoggedOut and removes both stored entries.
  auto_signin.cancel_btn()->perform_click();
  EXPECT_EQ(posted_, std::vector<std::string>{UserLoggedOut});
  EXPECT_FALSE(stored_user());
  EXPECT_FALSE(GoogleAuth::fetch_from_keychain()->email_address());
  EXPECT_FALSE(session_.is_logged_in());
  // The screen follows no sign-in: a reply that comes after Cancel finds nothing of it to act on.
  platform::core::post(UserLoggedIn);
  // Posting UserLoggedIn by hand brings back neither the session nor the stored user.
  loop_.run_until_idle();
  EXPECT_EQ(posted(UserLoggedOut), 1);
  EXPECT_FALSE(session_.is_logged_in());
  EXPECT_FALSE(stored_user());
  // The spinner keeps running; the screen is left as it was.
  EXPECT_TRUE(auto_signin.loading()->is_animating());
}

}  // namespace
}  // namespace quorbly
