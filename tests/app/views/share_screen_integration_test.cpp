/*
 * Integration tests for the share screen (ShareViewController) run against a live development
 * server, Google token routes mounted on that server, and an SMTP peer over TLS whose certificate
 * comes from one local certificate authority built per suite. SetUp points Config at these peers,
 * so each test signs in with a password or with Google, builds a screen with screen(), fills and
 * sends the form, then checks the status view, recorded sounds and alerts, requests the server
 * received, the outbox directory and the peer's recorded messages. Some tests call TearDown and
 * SetUp themselves in a loop to get a fresh fixture for each case, which works only because
 * TearDown undoes everything SetUp builds.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/api/email_sender.h"
#include "app/lib/notifications.h"
#include "app/lib/pasteboard_writer.h"
#include "app/models/google_auth.h"
#include "app/models/screencast.h"
#include "app/styles/stylesheets.h"
#include "app/views/popover_views/share_view_controller.h"
#include "app/views/tab_container_view.h"
#include "platform/core/notification_center.h"
#include "platform/mail/linked_mail_module.h"
#include "platform/net/oauth2_authorization.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/text_view.h"
#include "tests/app/api/web_service_fixture.h"
#include "tests/app/views/recording_alerts.h"
#include "tests/app/views/recording_sounds.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/test_certificate_authority.h"
#include "tests/support/ui/screen_harness.h"
#include "tools/devserver/google_stand_in.h"

namespace quorbly {
namespace {

using platform::ui::TokenStyle;
using platform::ui::test_support::ScreenHarness;
using test_support::SmtpPeer;

// The same token goes to the SMTP peer as the token it expects and to the Google sign-in as the
// current access token; the refusing case below gives its peer "other" instead, so the two no
// longer match.
constexpr char kAccessToken[] = "ya29.share-screen-token";

// The sharing screen against real peers: the development server renders and delivers e-mails
// and plays Google's token endpoint; the SMTP peer stands for Google's mail server.
class ShareScreenTest : public test_support::WebServiceTest {
 protected:
  // Built once for the whole suite and shared by every test's SMTP peer; SetUp asserts it is ok
  // before any peer uses its certificate and key.
  static void SetUpTestSuite() {
    tls_ = std::make_unique<test_support::LocalhostAuthority>("Share Test CA");
  }
  static void TearDownTestSuite() { tls_.reset(); }

  // The base SetUp must run before the peer is made, because the peer is given data_, and before
  // the settings, because the token URL is built from server_'s base URL.
  void SetUp() override {
    platform::ui::test_support::application();
    WebServiceTest::SetUp();
    ASSERT_TRUE(tls_->authority.ok()) << tls_->authority.error();
    peer_ = std::make_unique<SmtpPeer>(
        data_,
        SmtpPeer::Options{tls_->localhost.certificate, tls_->localhost.key, kAccessToken, false});
    ASSERT_TRUE(peer_->started()) << peer_->error();
    // settings is a copy: nothing reaches Config until set_settings, so the SMTP port is read from
    // the peer only after that peer has started.
    auto settings = Config::settings();
    settings.google_token_url = server_->base_url() + devserver::GoogleStandIn::kTokenPath;
    settings.google_client_id = "000000000000.apps.googleusercontent.com";
    settings.google_client_secret = "devserver-client-secret";
    settings.smtp_host = "localhost";
    settings.smtp_port = peer_->port();
    settings.ca_file = tls_->authority.certificate().string();
    Config::set_settings(settings);
    register_stylesheets();
    pasteboard_ = std::make_shared<platform::core::MemoryPasteboard>();
    // These are cleared because the failure and completion tests call SetUp again on the same
    // fixture object, where old sounds, alerts and return counts would otherwise carry into the
    // next case.
    sounds_.played.clear();
    alerts_.shown.clear();
    returns_ = 0;
    // Counts each ReturnToIdleView post; the observer stays registered only while return_observer_
    // holds it, and TearDown resets it before the base teardown.
    return_observer_ =
        platform::core::observe(ReturnToIdleView, [this](const auto&) { ++returns_; });
  }

  // The screen is dropped first and the loop drained next, so completions still in flight run
  // while the server and peer exist; the peer is released last.
  void TearDown() override {
    screen_.reset();
    loop_.run_until_idle();
    return_observer_.reset();
    WebServiceTest::TearDown();
    peer_.reset();
  }

  // Mounting google_ on the development server is what lets google_token_url from SetUp reach the
  // token routes.
  void install_extra_routes(devserver::DevServer& server) override {
    server.add_routes([this](httplib::Server& routes) { google_.mount(routes); });
  }

  // Ann, registered on the server, signed in with e-mail and password; her screencast to share.
  void sign_in_with_password() {
    // user_id_ is kept so screencast() creates the shared screencast for this same user.
    auto reply = server_->store().create_user("Ann", "ann@example.com", "secret1").value;
    user_id_ = reply["user_id"].get<std::int64_t>();
    // The session is expected to return a false value for a user built from the store's reply,
    // with no Google authorization attached.
    EXPECT_FALSE(session_.authenticated(User::from_json(reply), nullptr));
    platform::core::post(UserLoggedIn);
  }

  // Ann signed in with Google: her access token is fresh unless `expires_in` says otherwise,
  // and her refresh token is one the token endpoint has never issued.
  void sign_in_with_google(int expires_in = 3600) {
    auto reply = server_->store().create_user("Ann", "ann@example.com", "secret1").value;
    user_id_ = reply["user_id"].get<std::int64_t>();
    // Unlike the password sign-in, the session also gets a GoogleAuth wrapping an authorization
    // fed a token reply directly, with no token request made.
    auto auth = std::make_shared<platform::net::OAuth2Authorization>(GoogleAuth::oauth_settings());
    auth->set_user("ann@example.com", "1");
    // The failure table passes 10 for expires_in and expects the send to end with a Google
    // connection error, since the refresh token was never issued.
    ASSERT_TRUE(auth->take_token_reply({{"access_token", kAccessToken},
                                        {"refresh_token", "refresh-never-issued"},
                                        {"expires_in", expires_in}}));
    EXPECT_FALSE(
        session_.authenticated(User::from_json(reply), std::make_shared<GoogleAuth>(auth)));
    platform::core::post(UserLoggedIn);
  }

  // Each call creates a new screencast in the store, owned by user_id_, so user_id_ must be set by
  // a sign-in first.
  std::shared_ptr<Screencast> screencast() {
    auto reply = server_->store().create_screencast(user_id_, server_->base_url()).value;
    return Screencast::from_json(reply);
  }

  // Replaces any earlier screen in screen_; with no screencast given, a new one is created.
  // Pasteboard writes from the rows go to pasteboard_, and the fixed 330 by 450 size keeps
  // screenshots comparable.
  ShareViewController& screen(std::shared_ptr<Screencast> shared = nullptr) {
    ScreencastRowView::Services rows;
    rows.write_pasteboard = [this](const std::string& text) {
      PasteboardWriter(*pasteboard_).write(text);
    };
    screen_ = std::make_unique<ShareViewController>(shared ? shared : screencast(), *api_, session_,
                                                    sender_, sounds_, alerts_, std::move(rows));
    screen_->view()->resize(330, 450);
    return *screen_;
  }

  // Types into the recipients as keys, then Return.
  static void type_recipients(ShareViewController& s, const std::string& text) {
    s.recipients()->editor()->setFocus();
    QTest::keyClicks(s.recipients()->editor(), QString::fromStdString(text));
    QTest::keyClick(s.recipients()->editor(), Qt::Key_Return);
  }

  // The subject and message set here are the exact values later tests read back after Back and
  // look for in request bodies and messages.
  void fill(ShareViewController& s, const std::string& recipients) {
    type_recipients(s, recipients);
    s.subject()->set_string_value("Look at this");
    s.message_text_field()->set_string("Two minutes, promise.");
  }

  // Sends and waits until the status shows an outcome.
  void send_and_wait(ShareViewController& s) {
    s.send_button()->perform_click();
    ASSERT_TRUE(loop_.run_until([&] { return !s.is_sending(); }));
    loop_.run_until_idle();
  }

  // Reads each file in data_/outbox whole; directory order is unspecified, so callers only rely on
  // the count or on a single message.
  std::vector<std::string> outbox() {
    std::vector<std::string> messages;
    for (const auto& entry : std::filesystem::directory_iterator(data_ / "outbox")) {
      std::ifstream in(entry.path());
      messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return messages;
  }

  std::vector<std::string> displayed_tokens(ShareViewController& s) {
    std::vector<std::string> shown;
    for (int i = 0; i < s.recipients()->number_of_tokens(); ++i)
      shown.push_back(s.recipients()->display_string_at(i));
    return shown;
  }

  // The form counts as shown when the email_share item holds the form view and the sending view is
  // not visible inside the screen's view.
  void expect_form_shown(ShareViewController& s) {
    EXPECT_EQ(s.share_tabs()->view_of_item("email_share"), s.email_share_tab_view());
    EXPECT_TRUE(s.email_share_tab_view()->isVisibleTo(s.view()));
    EXPECT_FALSE(s.sending_email_tab_view()->isVisibleTo(s.view()));
  }

  // Besides the status text, a failure must hide the spinner and check mark, show the error icon
  // and Back, and have played exactly one sound, Basso.
  void expect_failed(ShareViewController& s, const std::string& text) {
    EXPECT_EQ(s.share_tabs()->view_of_item("email_share"), s.sending_email_tab_view());
    EXPECT_EQ(s.sending_status()->string_value(), text);
    EXPECT_FALSE(s.sending_email_spinner()->is_animating());
    EXPECT_TRUE(s.sending_email_spinner()->isHidden());
    EXPECT_FALSE(s.error_icon()->isHidden());
    EXPECT_TRUE(s.check_mark()->isHidden());
    EXPECT_FALSE(s.try_again_button()->isHidden());
    EXPECT_EQ(sounds_.played, std::vector<std::string>{"Basso"});
  }

  static inline std::unique_ptr<test_support::LocalhostAuthority> tls_;

  devserver::GoogleStandIn google_;
  std::unique_ptr<SmtpPeer> peer_;
  std::int64_t user_id_ = 0;
  test_support::RecordingAlerts alerts_;
  test_support::RecordingSounds sounds_;
  // session_ belongs to the base class, which is constructed before this member, so the sender can
  // take it here.
  EmailSender sender_{session_, std::make_shared<platform::mail::LinkedMailModule>()};
  std::shared_ptr<platform::core::MemoryPasteboard> pasteboard_;
  platform::core::NotificationObserver return_observer_;
  int returns_ = 0;
  std::unique_ptr<ShareViewController> screen_;
};

// Recipients become tokens as they are typed; a named address shows only its name, here "Bob
// Builder".
TEST_F(ShareScreenTest, TypedRecipientsBecomeTokensAndInvalidTextStaysMarked) {
  sign_in_with_password();
  auto& s = screen();
  type_recipients(s, "Bob Builder <bob@example.com>");
  EXPECT_EQ(displayed_tokens(s), std::vector<std::string>{"Bob Builder"});
  EXPECT_EQ(s.recipients()->style_at(0), TokenStyle::rounded);

  // A comma, a semicolon or Return ends a recipient as it is typed.
  QTest::keyClicks(s.recipients()->editor(), "a@x.org, c@z.org;");
  EXPECT_EQ(displayed_tokens(s), (std::vector<std::string>{"Bob Builder", "a@x.org", "c@z.org"}));
  EXPECT_EQ(s.recipients()->pending_text(), "");

  // Text that is no address stays, as typed, marked as not valid.
  type_recipients(s, "Bob");
  ASSERT_EQ(s.recipients()->number_of_tokens(), 4);
  EXPECT_EQ(s.recipients()->display_string_at(3), "Bob");
  EXPECT_EQ(s.recipients()->style_at(3), TokenStyle::invalid);

  // Editing a token gives back the text as typed.
  s.recipients()->edit_token(0);
  EXPECT_EQ(s.recipients()->pending_text(), "Bob Builder <bob@example.com>");
  EXPECT_EQ(s.recipients()->number_of_tokens(), 3);
  s.recipients()->tokenize_pending();
  EXPECT_EQ(s.recipients()->number_of_tokens(), 4);
  std::cout << "screenshot: " << ScreenHarness::save_png(s.view(), "share_screen_tokens") << "\n";
}

TEST_F(ShareScreenTest, PastedRecipientsBecomeOneTokenEach) {
  sign_in_with_password();
  auto& s = screen();
  QApplication::clipboard()->setText("a@x.org, Bob <b@y.org>; c@z.org d@w.org");
  s.recipients()->editor()->setFocus();
  s.recipients()->editor()->paste();
  s.recipients()->tokenize_pending();
  std::vector<std::string> coded;
  for (const EmailToken& token : s.recipient_tokens())
    coded.push_back(token.coded_format());
  EXPECT_EQ(coded, (std::vector<std::string>{"a@x.org <a@x.org>", "Bob <b@y.org>",
                                             "c@z.org <c@z.org>", "d@w.org <d@w.org>"}));
}

// An empty recipient list is refused with an alert before any sending starts.
TEST_F(ShareScreenTest, SendIsRefusedWithoutRecipientsOrWithInvalidOnes) {
  sign_in_with_password();
  auto& s = screen();
  s.send_email();
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].message, "The e-mail was not sent");
  EXPECT_EQ(alerts_.shown[0].informative_text,
            "Type the e-mail address of at least one recipient.");

  type_recipients(s, "a@x.org, Bob, bob@");
  s.send_email();
  ASSERT_EQ(alerts_.shown.size(), 2u);
  EXPECT_EQ(alerts_.shown[1].informative_text,
            "Not an e-mail address: \"Bob\", \"bob@\". Correct or remove it, then press Send "
            "again.");
  expect_form_shown(s);
  EXPECT_FALSE(s.is_sending());
  loop_.run_until_idle();
  // rfind at position 0 is a prefix test: no received request may have a path starting with
  // /api/emails.
  for (const auto& request : received())
    EXPECT_NE(request.path.rfind("/api/emails", 0), 0u) << "nothing was sent";
  EXPECT_TRUE(sounds_.played.empty());
}

// A password account sends through the web service's deliver route, which writes the message to
// the outbox; the SMTP peer is never used.
TEST_F(ShareScreenTest, WebServiceDeliversForAnAccountThatIsNotGoogle) {
  sign_in_with_password();
  auto shared = screencast();
  auto& s = screen(shared);
  fill(s, "Bob Builder <bob@example.com>, carol@example.org");
  s.send_button()->perform_click();
  // These states are checked straight after the click, before the loop runs, so the screen must
  // switch to sending without waiting for the reply.
  EXPECT_EQ(s.sending_status()->string_value(), "Sending email..");
  EXPECT_TRUE(s.sending_email_spinner()->is_animating());
  EXPECT_TRUE(s.try_again_button()->isHidden());
  EXPECT_EQ(s.share_tabs()->view_of_item("email_share"), s.sending_email_tab_view());
  std::cout << "screenshot: " << ScreenHarness::save_png(s.view(), "share_screen_sending") << "\n";
  ASSERT_TRUE(loop_.run_until([&] { return !s.is_sending(); }));

  EXPECT_EQ(s.sending_status()->string_value(), "Screencast email sent!");
  EXPECT_TRUE(s.sending_email_spinner()->isHidden());
  EXPECT_FALSE(s.check_mark()->isHidden());
  EXPECT_TRUE(s.error_icon()->isHidden());
  EXPECT_TRUE(s.try_again_button()->isHidden());
  EXPECT_EQ(sounds_.played, std::vector<std::string>{"Glass"});
  std::cout << "screenshot: " << ScreenHarness::save_png(s.view(), "share_screen_sent") << "\n";

  auto request = request_to("POST", "/api/emails/deliver");
  EXPECT_EQ(request.body,
            "email[message]=Two%20minutes%2C%20promise.&email[recipients][]=Bob%20Builder%20%3Cbob%"
            "40example.com%3E&email[recipients][]=carol%40example.org%20%3Ccarol%40example.org%3E&"
            "email[screencast_id]=" +
                shared->id() + "&email[subject]=Look%20at%20this");
  auto messages = outbox();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("To: Bob Builder <bob@example.com>, carol@example.org "
                             "<carol@example.org>"),
            std::string::npos)
      << messages[0];
  EXPECT_NE(messages[0].find("Subject: Look at this"), std::string::npos);
  EXPECT_TRUE(peer_->records("message").empty());
}

// A Google account has the web service only render the e-mail at /api/emails; the app then sends
// it itself to the SMTP peer, signed in with the access token.
TEST_F(ShareScreenTest, GmailSendsWhatTheWebServiceRendered) {
  sign_in_with_google();
  auto& s = screen();
  fill(s, "Bob Builder <bob@example.com>; carol@example.org");
  send_and_wait(s);
  EXPECT_EQ(s.sending_status()->string_value(), "Screencast email sent!");
  EXPECT_EQ(sounds_.played, std::vector<std::string>{"Glass"});

  request_to("POST", "/api/emails");
  auto messages = peer_->records("message");
  ASSERT_EQ(messages.size(), 1u);
  const nlohmann::json& got = messages[0];
  // The envelope sender is the signed-in user's address, and the recipients keep the order typed.
  EXPECT_EQ(got["envelope"]["mailFrom"], "ann@example.com");
  EXPECT_EQ(got["envelope"]["rcptTo"],
            nlohmann::json::array({"bob@example.com", "carol@example.org"}));
  EXPECT_EQ(got["to"][0]["name"], "Bob Builder");
  EXPECT_EQ(got["to"][1]["address"], "carol@example.org");
  EXPECT_EQ(got["subject"], "Look at this");
  const std::string html = got["html"].get<std::string>();
  EXPECT_NE(html.find("Two minutes, promise."), std::string::npos) << html;
  EXPECT_NE(got["text"].get<std::string>().find("Two minutes, promise."), std::string::npos);
  EXPECT_TRUE(outbox().empty()) << "the web service only rendered it";
}

// Each failure is arranged on a fresh fixture, then sent, checked, and followed by Back and a
// second send.
TEST_F(ShareScreenTest, FailuresShowTheirTextAndBackKeepsTheForm) {
  struct Failure {
    const char* name;
    std::function<void()> arrange;
    std::string text;
  };
  const std::vector<Failure> failures = {
      {"web service down",
       [this] {
         sign_in_with_password();
         server_->stop();
       },
       "Could not connect to quorbly server"},
      {"rendering down for Gmail",
       [this] {
         sign_in_with_google();
         server_->stop();
       },
       "Could not connect to quorbly server"},
      {"Google refuses the token refresh", [this] { sign_in_with_google(10); },
       "Could not connect with Google: "},
      {"SMTP refuses the sign-in",
       [this] {
         sign_in_with_google();
         // The replacing peer expects the token "other" and has its own temporary directory; the
         // settings must be updated to its port, because SetUp recorded the first peer's.
         peer_ = std::make_unique<SmtpPeer>(
             test_support::make_temp_dir("share-smtp-refusing"),
             SmtpPeer::Options{tls_->localhost.certificate, tls_->localhost.key, "other", false});
         auto settings = Config::settings();
         settings.smtp_port = peer_->port();
         Config::set_settings(settings);
       },
       "The mail server localhost did not accept the sign-in of ann@example.com"},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    TearDown();
    SetUp();
    failure.arrange();
    auto& s = screen();
    fill(s, "Bob <bob@example.com>");
    send_and_wait(s);
    const std::string shown = s.sending_status()->string_value();
    // Only the start of the status text is fixed; the Google case has details appended after its
    // colon.
    EXPECT_EQ(shown.rfind(failure.text, 0), 0u) << shown;
    EXPECT_GT(shown.size(), failure.text.size() - 1);
    expect_failed(s, shown);
    if (std::string(failure.name) == "web service down")
      std::cout << "screenshot: " << ScreenHarness::save_png(s.view(), "share_screen_failed")
                << "\n";

    // Back must restore the form with the tokens, subject and message unchanged, so the user can
    // retry without retyping.
    s.try_again_button()->perform_click();
    expect_form_shown(s);
    EXPECT_EQ(displayed_tokens(s), std::vector<std::string>{"Bob"});
    EXPECT_EQ(s.subject()->string_value(), "Look at this");
    EXPECT_EQ(s.message_text_field()->string(), "Two minutes, promise.");

    // Sending again starts over: the error icon and Back go while it runs.
    s.send_button()->perform_click();
    EXPECT_EQ(s.sending_status()->string_value(), "Sending email..");
    EXPECT_TRUE(s.error_icon()->isHidden());
    EXPECT_TRUE(s.try_again_button()->isHidden());
    ASSERT_TRUE(loop_.run_until([&] { return !s.is_sending(); }));
  }
}

// Extra send_email calls while one is in progress must not start a second delivery: the server
// gets one deliver request, the outbox one message, and only one sound plays.
TEST_F(ShareScreenTest, SendCannotBePressedTwiceForOneMessage) {
  sign_in_with_password();
  auto& s = screen();
  fill(s, "bob@example.com");
  s.send_email();
  s.send_email();
  s.hide_sending_email_view();  // not while sending: the form would offer Send again
  s.send_email();
  EXPECT_EQ(s.share_tabs()->view_of_item("email_share"), s.sending_email_tab_view());
  ASSERT_TRUE(loop_.run_until([&] { return !s.is_sending(); }));
  loop_.run_until_idle();
  // request_to is asked for the deliver request first; every received request is then counted to
  // show it arrived once.
  request_to("POST", "/api/emails/deliver");
  int deliveries = 0;
  for (const auto& request : received())
    deliveries += request.path == "/api/emails/deliver";
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_EQ(sounds_.played, std::vector<std::string>{"Glass"});
}

// Runs for a password account and a Google account: returning to idle posts ReturnToIdleView once,
// and the send in flight must still finish and play Glass after the screen is destroyed.
TEST_F(ShareScreenTest, ACompletionAfterTheScreenWasDroppedOnlyPlaysItsSound) {
  for (bool google : {false, true}) {
    SCOPED_TRACE(google ? "Gmail" : "web service");
    TearDown();
    SetUp();
    google ? sign_in_with_google() : sign_in_with_password();
    auto& s = screen();
    fill(s, "bob@example.com");
    s.send_email();
    s.back_to_idle();
    EXPECT_EQ(returns_, 1);
    screen_.reset();  // the popover let it go
    ASSERT_TRUE(loop_.run_until([&] { return !sounds_.played.empty(); }));
    loop_.run_until_idle();
    EXPECT_EQ(sounds_.played, std::vector<std::string>{"Glass"});
  }
}

// The link tab shows the screencast's public watch address in a field that can be selected but not
// edited.
TEST_F(ShareScreenTest, LinkTabShowsTheWatchAddressAndCopiesIt) {
  sign_in_with_password();
  auto shared = screencast();
  ASSERT_FALSE(shared->public_watch_url().empty());
  auto& s = screen(shared);
  EXPECT_EQ(s.url_field()->string_value(), shared->public_watch_url());
  EXPECT_FALSE(s.url_field()->is_editable());
  EXPECT_TRUE(s.url_field()->is_selectable());
  s.share_tabs()->select_tab_view_item("url_share");
  std::cout << "screenshot: " << ScreenHarness::save_png(s.view(), "share_screen_link") << "\n";
  // The copy can only reach pasteboard_ through the write_pasteboard service given in screen(), so
  // the single item proves it went that way.
  s.copy_url_button()->perform_click();
  loop_.run_until_idle();
  EXPECT_EQ(pasteboard_->items(), std::vector<std::string>{shared->public_watch_url()});
}

}  // namespace
}  // namespace quorbly
