/*
 * Runs EmailSender end to end against a local SMTP peer and a local HTTP token endpoint. The peer
 * serves TLS signed by a test authority made once per suite, and Config is pointed at both
 * services. Each test signs Ann in with a nearly expired token, so every send must first refresh
 * at the endpoint, then authenticate with the fresh token and deliver. send() starts one send and
 * pumps the test loop until the single callback has come and the loop is idle. Each test then
 * checks the peer's records and the captured logs and traces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/api/email_sender.h"
#include "app/lib/config.h"
#include "app/models/user_session.h"
#include "platform/core/log.h"
#include "platform/core/user_defaults.h"
#include "platform/mail/linked_mail_module.h"
#include "platform/mail/mail_module_loader.h"
#include "tests/app/api/ann_session.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_server.h"
#include "tests/support/net/memory_keychain.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/test_certificate_authority.h"

namespace quorbly {
namespace {

using test_support::SmtpPeer;

// The token the SMTP peer is given to accept in SetUp, and the one the endpoint issues unless a
// test changes it.
constexpr char kGoodToken[] = "ya29.fresh-access-token";
// Held by the sign-in until its first refresh.
constexpr char kStaleToken[] = "ya29.stale-access-token";

// Google's token endpoint, played by the test: every refresh hands out `issued_token`.
class TokenEndpoint {
 public:
  TokenEndpoint() {
    // Handlers run on the server's threads rather than the test's, which is why refreshes is
    // atomic and issued_token_ is read under mutex_.
    server_.server().Post(
        "/token", [this](const httplib::Request& request, httplib::Response& response) {
          ++refreshes;
          // Each refresh must present the refresh token that sign_in_with_google stored.
          EXPECT_EQ(request.get_param_value("grant_type"), "refresh_token");
          EXPECT_EQ(request.get_param_value("refresh_token"), "refresh-1");
          // An hour of validity is far beyond any test's run, so one refresh serves every later
          // send of the same session.
          nlohmann::json reply = {
              {"access_token", issued_token()}, {"expires_in", 3600}, {"token_type", "Bearer"}};
          response.set_content(reply.dump(), "application/json");
        });
  }
  // Returns the listening port; SetUp treats 0 or less as a failure to start.
  int start() { return server_.start(); }
  void set_issued_token(std::string token) {
    std::lock_guard lock(mutex_);
    issued_token_ = std::move(token);
  }
  std::string issued_token() {
    std::lock_guard lock(mutex_);
    return issued_token_;
  }
  std::atomic<int> refreshes{0};

 private:
  test_support::LocalServer server_;
  std::mutex mutex_;
  std::string issued_token_ = kGoodToken;
};

class EmailSenderTest : public ::testing::Test {
 protected:
  // Shared by every test of the suite; SetUp checks that it was made.
  static void SetUpTestSuite() {
    tls_ = std::make_unique<test_support::LocalhostAuthority>("Email Test CA");
  }
  static void TearDownTestSuite() { tls_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(tls_->authority.ok()) << tls_->authority.error();
    platform::net::Keychain::set_standard(keychain_);
    platform::core::UserDefaults::set_standard(defaults_);

    // The peer keeps its records under dir_, serves TLS with the localhost certificate and accepts
    // kGoodToken as the OAuth2 token.
    peer_ = std::make_unique<SmtpPeer>(
        dir_,
        SmtpPeer::Options{tls_->localhost.certificate, tls_->localhost.key, kGoodToken, false});
    ASSERT_TRUE(peer_->started()) << peer_->error();
    int token_port = token_endpoint_.start();
    ASSERT_GT(token_port, 0);

    // Starts from the build's settings and redirects only the token URL, the SMTP host and port
    // and the CA file. This way the send reaches the local services and trusts the test authority.
    ServiceSettings settings = Config::build_settings();
    settings.google_token_url = "http://127.0.0.1:" + std::to_string(token_port) + "/token";
    settings.smtp_host = "localhost";
    settings.smtp_port = peer_->port();
    settings.ca_file = tls_->authority.certificate().string();
    Config::set_settings(settings);
    // Signing in last builds the authorisation with the settings just set, which is why the
    // refresh-failure test signs in again after changing them.
    sign_in_with_google();
  }

  void TearDown() override {
    // Logging out and draining the loop lets the session's queued work finish before the settings
    // and the standard defaults are taken away.
    session_.logout_and_delete_session();
    loop_.run_until_idle();
    Config::restore_build_settings();
    platform::core::UserDefaults::set_standard(nullptr);
  }

  // A Google account whose access token is about to expire, so a send must refresh it first.
  void sign_in_with_google() {
    // An expiry of 10 seconds leaves the stale token close enough to running out that the sender
    // refreshes it before any send.
    ASSERT_EQ(test_support::sign_in_ann_with_google(session_, {{"access_token", kStaleToken},
                                                               {"refresh_token", "refresh-1"},
                                                               {"expires_in", 10}}),
              std::nullopt);
  }

  // The subject and link text hold escaped UTF-8 bytes. One recipient has a display name and the
  // other uses its address as its name. The HTML body holds a link, so one message covers header
  // encoding, recipient parsing and the plain-text part.
  static Email share_email() {
    return Email(
        {{"screencast_id", "42"},
         {"subject", "Mon screencast \xE2\x80\x94 \xC3\xA9t\xC3\xA9"},
         {"message", "Regarde"},
         {"recipients", {"Bob Builder <bob@example.com>", "carol@example.org <carol@example.org>"}},
         {"email_body",
          "<html><body><p>Regarde <a href=\"https://example.com/s/42\">"
          "\xC3\xA7\x61</a></p></body></html>"}});
  }

  // calls counts every run of the callback so that a second one is caught, and thread records
  // where it ran.
  struct Outcome {
    int calls = 0;
    bool success = false;
    std::optional<std::string> error;
    std::thread::id thread;
  };

  Outcome send(const Email& email) { return send_by(sender_, email); }
  Outcome send_by(EmailSender& sender, const Email& email) {
    Outcome outcome;
    // The callback refers to the local outcome, so send_by must not return before it has run.
    sender.send_email(email, [&](bool success, const std::optional<std::string>& error) {
      ++outcome.calls;
      outcome.success = success;
      outcome.error = error;
      outcome.thread = std::this_thread::get_id();
    });
    // run_until gives false when the condition is never met, which fails the test. The following
    // run_until_idle gives a late second callback its chance before calls is checked to be exactly
    // 1.
    EXPECT_TRUE(loop_.run_until([&] { return outcome.calls > 0; }));
    loop_.run_until_idle();
    EXPECT_EQ(outcome.calls, 1);
    return outcome;
  }

  std::vector<std::string> logs() { return log_.logs(); }
  std::vector<std::string> traces() { return log_.traces(); }

  static inline std::unique_ptr<test_support::LocalhostAuthority> tls_;

  test_support::LogCapture log_;  // first, so that it hears everything until the fixture is gone
  platform::core::TestEventLoop loop_;
  std::shared_ptr<platform::net::MemoryKeychain> keychain_ =
      std::make_shared<platform::net::MemoryKeychain>();
  test_support::ScopedService<platform::net::Keychain> installed_keychain_{
      &platform::net::Keychain::set_standard, keychain_};
  std::filesystem::path dir_ = test_support::make_temp_dir("email-sender");
  std::shared_ptr<platform::core::UserDefaults> defaults_ =
      std::make_shared<platform::core::UserDefaults>(dir_ / "defaults.json", "com.example.Test");
  // Built in SetUp because it needs the certificate and key made by SetUpTestSuite.
  std::unique_ptr<SmtpPeer> peer_;
  TokenEndpoint token_endpoint_;
  // Declared after defaults_ and the keychain, so those are built first and outlive the session
  // and sender, which are destroyed first.
  UserSession session_{*defaults_};
  EmailSender sender_{session_, std::make_shared<platform::mail::LinkedMailModule>()};
};

TEST_F(EmailSenderTest, RefreshesTheTokenThenSendsToBothRecipients) {
  Outcome outcome = send(share_email());
  EXPECT_TRUE(outcome.success) << outcome.error.value_or("");
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.thread, std::this_thread::get_id()) << "called back on the main thread";
  // Exactly one refresh: the stale token was replaced before the SMTP login.
  EXPECT_EQ(token_endpoint_.refreshes, 1);

  // One AUTH as the account's e-mail, accepted only because the refreshed token equals kGoodToken.
  auto auths = peer_->records("auth");
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(auths[0]["username"], "ann@example.com");
  EXPECT_EQ(auths[0]["accepted"], true) << "the refreshed token was used";
  auto messages = peer_->records("message");
  ASSERT_EQ(messages.size(), 1u);
  const nlohmann::json& got = messages[0];
  EXPECT_EQ(got["envelope"]["mailFrom"], "ann@example.com");
  // The envelope holds the bare addresses parsed from both coded recipients, in their given order.
  EXPECT_EQ(got["envelope"]["rcptTo"],
            nlohmann::json::array({"bob@example.com", "carol@example.org"}));
  EXPECT_EQ(got["from"][0]["name"], "Ann Sm\xC3\xAFth");
  EXPECT_EQ(got["from"][0]["address"], "ann@example.com");
  EXPECT_EQ(got["to"][0]["name"], "Bob Builder");
  EXPECT_EQ(got["to"][1]["address"], "carol@example.org");
  EXPECT_EQ(got["subject"], share_email().subject());
  EXPECT_EQ(got["html"], share_email().email_body());
  // The text part is derived from the HTML: tags are dropped, and the link's text is followed by
  // its address in angle brackets.
  EXPECT_EQ(got["text"], "Regarde \xC3\xA7\x61 <https://example.com/s/42>");

  std::vector<std::string> log_lines = logs();
  // A successful send logs exactly one line.
  EXPECT_EQ(log_lines, std::vector<std::string>{"Email sent"});
}

TEST_F(EmailSenderTest, ConnectionIsTracedWithoutTokenOrBody) {
  ASSERT_TRUE(send(share_email()).success);
  std::vector<std::string> lines = traces();
  std::string all;
  for (const std::string& line : lines) {
    // Every other trace line must be an SMTP exchange marked received, sent or error.
    if (line == "Success user authenticated") continue;  // the sign-in's own trace
    EXPECT_TRUE(line.starts_with("[received] ") || line.starts_with("[sent] ") ||
                line.starts_with("[error] "))
        << line;
    all += line + "\n";
  }
  EXPECT_NE(all.find("[received] 220 "), std::string::npos) << all;
  EXPECT_NE(all.find("[sent] MAIL FROM:<ann@example.com>\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("[received] 250 OK: message queued"), std::string::npos) << all;
  // The exchange around the login is traced, but the access token, the AUTH command and the
  // message text never appear.
  EXPECT_EQ(all.find(kGoodToken), std::string::npos) << all;
  EXPECT_EQ(all.find("[sent] AUTH"), std::string::npos) << all;
  EXPECT_EQ(all.find("Regarde"), std::string::npos) << "no message body in the trace";
}

TEST_F(EmailSenderTest, OverlappingSendsEachSendTheirOwnMessage) {
  Email first = share_email();
  Email second = share_email();
  second.set_subject("The second one");
  second.set_recipients({"dave@example.net"});
  std::vector<std::optional<std::string>> errors;
  std::vector<bool> results;
  auto record = [&](bool success, const std::optional<std::string>& error) {
    results.push_back(success);
    errors.push_back(error);
  };
  // Both start while the token still needs its refresh.
  sender_.send_email(first, record);
  sender_.send_email(second, record);
  // The callbacks may come in either order; results only has to show two successes.
  EXPECT_TRUE(loop_.run_until([&] { return results.size() == 2; }));
  loop_.run_until_idle();
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  auto messages = peer_->records("message");
  ASSERT_EQ(messages.size(), 2u);
  // A multiset, because the messages may arrive in either order, and a duplicate of one subject
  // would still show as a mismatch.
  std::multiset<std::string> subjects;
  for (const auto& message : messages)
    subjects.insert(message["subject"].get<std::string>());
  EXPECT_EQ(subjects, (std::multiset<std::string>{first.subject(), "The second one"}));
  for (const auto& message : messages) {
    if (message["subject"] == "The second one") {
      EXPECT_EQ(message["envelope"]["rcptTo"], nlohmann::json::array({"dave@example.net"}));
    }
  }
}

TEST_F(EmailSenderTest, RefreshFailureStopsBeforeAnySmtpConnection) {
  ServiceSettings settings = Config::settings();
  // free_tcp_port gives a port nothing listens on, so the refresh cannot connect.
  settings.google_token_url =
      "http://127.0.0.1:" + std::to_string(test_support::free_tcp_port()) + "/token";
  Config::set_settings(settings);
  sign_in_with_google();  // its authorisation now refreshes at the closed port

  Outcome outcome = send(share_email());
  EXPECT_FALSE(outcome.success);
  ASSERT_TRUE(outcome.error);
  const std::string prefix = "Could not connect with Google: ";
  ASSERT_TRUE(outcome.error->starts_with(prefix)) << *outcome.error;
  std::string description = outcome.error->substr(prefix.size());
  EXPECT_FALSE(description.empty());
  // The log holds a fixed heading and then exactly the description that follows the error's
  // prefix.
  EXPECT_EQ(logs(), (std::vector<std::string>{"Error refreshing with Google!", description}));
  EXPECT_TRUE(peer_->records().empty()) << "no SMTP connection may be opened";
}

TEST_F(EmailSenderTest, RejectedTokenFailsWithTheMailServersAnswer) {
  // The endpoint now issues a token the peer does not accept, so the refresh succeeds but AUTH is
  // refused with the peer's 535 reply.
  token_endpoint_.set_issued_token("ya29.revoked");
  Outcome outcome = send(share_email());
  EXPECT_FALSE(outcome.success);
  const std::string expected =
      "The mail server localhost did not accept the sign-in of ann@example.com: "
      "535 Error: Username and Password not accepted.";
  // The error names the host and the account and ends with the server's reply; the same text is
  // the only log line.
  EXPECT_EQ(outcome.error, expected);
  EXPECT_EQ(logs(), std::vector<std::string>{expected});
  EXPECT_TRUE(peer_->records("message").empty());
}

// The mail layer is a module loaded at the first send: one that cannot be loaded fails the send
// with the reason, which the sharing screen shows as it shows any failed send.
TEST_F(EmailSenderTest, AMailModuleThatCannotBeLoadedFailsTheSendWithTheReason) {
  // The loader's single search path points into a directory that is never created.
  EmailSender sender(session_, std::make_shared<platform::mail::MailModuleLoader>(
                                   std::vector<std::filesystem::path>{dir_ / "none" / "mail.so"}));
  Outcome outcome = send_by(sender, share_email());
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error, "The mail library (libquorbly_mail.so) is not installed");
  std::vector<std::string> log_lines = logs();
  // The reason must be among the logs, which may hold other lines as well.
  EXPECT_NE(std::find(log_lines.begin(), log_lines.end(), *outcome.error), log_lines.end());
  EXPECT_TRUE(peer_->records().empty()) << "no SMTP connection may be opened";
}

TEST_F(EmailSenderTest, UntrustedServerNeverSeesTheToken) {
  ServiceSettings settings = Config::settings();
  settings.ca_file.clear();  // the system's store does not know the test authority
  Config::set_settings(settings);
  Outcome outcome = send(share_email());
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error,
            "The certificate of the mail server localhost could not be verified: "
            "unable to get local issuer certificate.");
  // No AUTH record: the certificate check failed before the token could be offered.
  EXPECT_TRUE(peer_->records("auth").empty());
}

TEST_F(EmailSenderTest, ASenderGoneBeforeTheRefreshAnswersSendsNothingAndCallsNoOne) {
  auto gone =
      std::make_unique<EmailSender>(session_, std::make_shared<platform::mail::LinkedMailModule>());
  int gone_calls = 0;
  gone->send_email(share_email(), [&](bool, const std::optional<std::string>&) { ++gone_calls; });
  // The sender is destroyed while its send still waits for the refresh.
  gone.reset();
  // This send waits for the same refresh, which answers the gone sender first.
  Outcome outcome = send(share_email());
  EXPECT_TRUE(outcome.success) << outcome.error.value_or("");
  // Still a single refresh, the destroyed sender's callback never ran, and only the live sender's
  // message arrived.
  EXPECT_EQ(token_endpoint_.refreshes, 1);
  EXPECT_EQ(gone_calls, 0);
  EXPECT_EQ(peer_->records("message").size(), 1u);
}

// One header-injection attempt: name labels the instantiated test, subject and recipient carry the
// attempt, and error is the exact message expected.
struct HostileCase {
  std::string name;
  std::string subject;
  std::string recipient;
  std::string error;
};

// Prints only the name, so failures show the case's label rather than strings with raw line
// breaks.
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

class EmailSenderHostileTest : public EmailSenderTest,
                               public ::testing::WithParamInterface<HostileCase> {};

TEST_P(EmailSenderHostileTest, CannotAddAHeaderAndNothingIsSent) {
  Email email = share_email();
  email.set_subject(GetParam().subject);
  // The first recipient is ordinary, so each case shows that one bad recipient stops the whole
  // message.
  email.set_recipients({"Bob Builder <bob@example.com>", GetParam().recipient});
  Outcome outcome = send(email);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error, GetParam().error);
  EXPECT_EQ(logs(), std::vector<std::string>{GetParam().error});
  EXPECT_TRUE(peer_->records().empty()) << "nothing may reach the server";
}

// The address is taken from the last '<' to a '>' that ends the string. In AddressWithCommand the
// injected command therefore lands in the name, and in AddressWithSecondAddress both addresses
// land in one invalid address. A line break in the subject is refused whether it is CRLF or a bare
// LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmailSenderHostileTest,
    ::testing::Values(
        HostileCase{"SubjectWithBcc", "Hello\r\nBcc: eve@example.com", "carol@example.org",
                    "The subject cannot hold a line break."},
        HostileCase{"SubjectWithBareLf", "Hello\nX-Priority: 1", "carol@example.org",
                    "The subject cannot hold a line break."},
        HostileCase{"NameWithHeader", "Hello", "Carol\nBcc: eve@example.com <carol@example.org>",
                    "A recipient's name cannot hold a line break."},
        HostileCase{"AddressWithCommand", "Hello",
                    "Carol <carol@example.org>\r\nRCPT TO:<eve@example.com>",
                    "A recipient's name cannot hold a line break."},
        HostileCase{"AddressWithLineBreak", "Hello", "Carol <carol@example.org\nBcc: eve>",
                    "An e-mail address cannot hold a line break."},
        HostileCase{"AddressWithSecondAddress", "Hello",
                    "Carol <carol@example.org>, eve@example.com>",
                    "\"carol@example.org>, eve@example.com\" is not a valid e-mail address."}),
    [](const ::testing::TestParamInfo<HostileCase>& param_info) { return param_info.param.name; });

TEST_F(EmailSenderTest, AccountWithoutGoogleSignInIsToldSo) {
  session_.logout_and_delete_session();
  nlohmann::json attributes = test_support::ann_attributes();
  // No provider but a password: the account is then signed in below with no Google authorisation
  // at all.
  attributes["provider"] = nullptr;
  attributes["password"] = "secret";
  auto user = std::make_shared<User>(attributes);
  ASSERT_EQ(session_.authenticated(user, nullptr), std::nullopt);
  Outcome outcome = send(share_email());
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.error,
            "Could not connect with Google: the account is not signed in with Google");
  // Nothing reaches the peer when there is no Google sign-in.
  EXPECT_TRUE(peer_->records().empty());
}

}  // namespace
}  // namespace quorbly
