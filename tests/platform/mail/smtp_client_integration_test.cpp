/*
 * Integration tests for the SMTP client against a local SMTP peer process that records
 * connections, sign-ins and received messages as JSON. A suite fixture makes two certificate
 * authorities and three server certificates once. Each test starts a fresh peer and points
 * settings at it, with the trusted authority as trust store. Tests cover delivery to two
 * recipients, what the connection trace may and may not hold, long and wrong tokens, certificate
 * failures, a peer that never greets, an unused port, and values refused before any connection.
 * SmtpSession is also checked to send on a worker thread and complete on the main loop.
 */
#include "platform/mail/smtp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mail/linked_mail_module.h"
#include "platform/mail/message_builder.h"
#include "platform/mail/smtp_session.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/test_certificate_authority.h"

namespace platform::mail {
namespace {

using quorbly::test_support::SmtpPeer;
using quorbly::test_support::TestCertificateAuthority;

// The token the peers are started with; a sign-in with any other token is refused with a 535
// reply.
constexpr char kToken[] = "ya29.good-access-token";

// What the connection logger was given, from whichever thread.
class LogRecorder {
 public:
  // The returned logger captures this, so the recorder must outlive every client that uses it. The
  // logger may be called from a worker thread, hence the lock around each append.
  ConnectionLogger logger() {
    return [this](ConnectionLogType type, std::string_view data) {
      std::lock_guard lock(mutex_);
      pieces_.emplace_back(type, std::string(data));
    };
  }
  // Returns a copy taken under the lock, so the caller can read it while logging goes on.
  std::vector<std::pair<ConnectionLogType, std::string>> pieces() const {
    std::lock_guard lock(mutex_);
    return pieces_;
  }
  // Writes each piece as "[type] data" on its own line. It works on a copy, so the lock is not
  // held while the text is built.
  std::string all() const {
    std::string text;
    for (auto& [type, data] : pieces())
      text += "[" + std::string(connection_log_type_name(type)) + "] " + data + "\n";
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<ConnectionLogType, std::string>> pieces_;
};

class SmtpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<std::filesystem::path>(
        quorbly::test_support::make_temp_dir("smtp-client"));
    trusted_ = std::make_unique<TestCertificateAuthority>(*folder_ / "trusted", "Trusted Test CA");
    untrusted_ =
        std::make_unique<TestCertificateAuthority>(*folder_ / "untrusted", "Untrusted Test CA");
    localhost_ = trusted_->issue("localhost", {"localhost"});
    other_host_ = trusted_->issue("other", {"mail.example.test"});
    untrusted_localhost_ = untrusted_->issue("localhost", {"localhost", "127.0.0.1"});
  }
  // The authorities are released before the folder that holds their files.
  static void TearDownTestSuite() {
    trusted_.reset();
    untrusted_.reset();
    folder_.reset();
  }

  // Each test stops here with the authority's own error if either authority failed to set up.
  void SetUp() override {
    ASSERT_TRUE(trusted_->ok()) << trusted_->error();
    ASSERT_TRUE(untrusted_->ok()) << untrusted_->error();
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
  // void, so callers check started() again. With silent set, the test below shows the peer
  // completing the TLS handshake but never greeting.
  std::unique_ptr<SmtpPeer> start_peer(const TestCertificateAuthority::Issued& certificate,
                                       bool silent = false) {
    auto folder = quorbly::test_support::make_temp_dir("smtp-peer");
    auto peer = std::make_unique<SmtpPeer>(
        folder, SmtpPeer::Options{certificate.certificate, certificate.key, kToken, silent});
    EXPECT_TRUE(peer->started()) << peer->error();
    return peer;
  }

  // The host defaults to localhost, the name the trusted certificates are issued for; certificate
  // tests pass another name or an IP address.
  SmtpSettings settings_for(const SmtpPeer& peer, std::string host = "localhost") const {
    SmtpSettings settings;
    settings.host = std::move(host);
    settings.port = static_cast<std::uint16_t>(peer.port());
    settings.username = "ann@example.com";
    settings.oauth2_token = kToken;
    settings.trust_store = trusted_->certificate().string();
    return settings;
  }

  // Holds a non-ASCII sender name, a recipient whose name is its own address, and a subject with
  // two-, three- and four-byte UTF-8 characters. The HTML has lines beginning with one or two
  // dots, which SMTP's DATA phase treats specially, and a 200-character line.
  static OutgoingMessage sample_message() {
    OutgoingMessage message;
    message.from = {"Ann Sm\xC3\xAFth", "ann@example.com"};
    message.to = {{"Bob Builder", "bob@example.com"}, {"carol@example.org", "carol@example.org"}};
    message.subject = "Mon screencast \xE2\x80\x94 \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xA5";
    message.html_body =
        "<html><body><p>Regarde <a href=\"https://example.com/s/abc\">\xC3\xA7\x61</a></p>\n"
        ".\n..leading dots\n<p>" +
        std::string(200, 'x') + "</p></body></html>";
    return message;
  }

  // The envelope carries only the addresses; the display names stay in the headers.
  static SmtpEnvelope envelope_of(const OutgoingMessage& message) {
    SmtpEnvelope envelope{message.from.address, {}};
    for (const Mailbox& to : message.to)
      envelope.recipients.push_back(to.address);
    return envelope;
  }

  // Shared by the whole suite: making certificates takes a while.
 public:
  // Public so the certificate table can take these members' addresses during static
  // initialisation. The Issued values are filled in only when SetUpTestSuite runs.
  static inline std::unique_ptr<std::filesystem::path> folder_;
  static inline std::unique_ptr<TestCertificateAuthority> trusted_;
  static inline std::unique_ptr<TestCertificateAuthority> untrusted_;
  static inline TestCertificateAuthority::Issued localhost_;
  static inline TestCertificateAuthority::Issued other_host_;
  static inline TestCertificateAuthority::Issued untrusted_localhost_;
};

TEST_F(SmtpClientTest, MessageToTwoRecipientsArrivesWhole) {
  auto peer = start_peer(localhost_);
  ASSERT_TRUE(peer->started());
  OutgoingMessage message = sample_message();
  BuiltMessage built = MessageBuilder::build(message);
  ASSERT_TRUE(built.ok) << built.error;

  SmtpResult result = SmtpClient(settings_for(*peer)).send(envelope_of(message), built.data);
  ASSERT_TRUE(result.ok) << result.error;
  // A successful send reports an empty error.
  EXPECT_EQ(result.error, "");

  auto auths = peer->records("auth");
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(auths[0]["method"], "XOAUTH2");
  EXPECT_EQ(auths[0]["username"], "ann@example.com");
  EXPECT_EQ(auths[0]["accepted"], true);

  auto messages = peer->records("message");
  ASSERT_EQ(messages.size(), 1u);
  const nlohmann::json& got = messages[0];
  EXPECT_EQ(got["envelope"]["mailFrom"], "ann@example.com");
  EXPECT_EQ(got["envelope"]["rcptTo"],
            nlohmann::json::array({"bob@example.com", "carol@example.org"}));
  EXPECT_EQ(got["subject"], message.subject);
  // The peer's parsed From shows the sender name restored from its encoded word.
  EXPECT_EQ(got["from"],
            nlohmann::json::parse(R"([{"name":"Ann Smïth","address":"ann@example.com"}])"));
  std::vector<std::string> to_addresses;
  for (auto& to : got["to"])
    to_addresses.push_back(to["address"]);
  EXPECT_EQ(to_addresses, (std::vector<std::string>{"bob@example.com", "carol@example.org"}));
  EXPECT_EQ(got["to"][0]["name"], "Bob Builder");
  std::string to_line;
  for (auto& header : got["headerLines"]) {
    if (header["key"] == "to") to_line = header["line"];
  }
  // Unfolds the header by removing each CRLF that precedes a space and keeping the space, so "To:
  // a,\r\n b" becomes "To: a, b". A display name that looks like an address is still quoted.
  for (std::size_t fold; (fold = to_line.find("\r\n ")) != std::string::npos;)
    to_line.erase(fold, 2);
  EXPECT_EQ(to_line,
            "To: \"Bob Builder\" <bob@example.com>, \"carol@example.org\" <carol@example.org>");
  EXPECT_EQ(got["messageId"], "<" + built.message_id + ">");
  EXPECT_FALSE(got["date"].is_null());
  // The HTML must arrive byte for byte, including the lines that start with dots.
  EXPECT_EQ(got["html"], message.html_body);
  // The plain part is the converter's output: the newlines around the dot lines collapse to single
  // spaces, and each paragraph end becomes a blank line.
  EXPECT_EQ(got["text"],
            "Regarde \xC3\xA7\x61 <https://example.com/s/abc>\n\n. ..leading dots\n\n" +
                std::string(200, 'x'));
  EXPECT_EQ(got["attachments"], 0);

  std::vector<std::string> keys;
  for (auto& header : got["headerLines"])
    keys.push_back(header["key"]);
  // The received header lines are exactly these, in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "from", "to", "message-id", "subject",
                                            "mime-version", "content-type"}));
}

TEST_F(SmtpClientTest, TraceShowsTheConversationButNeverTheTokenOrTheBody) {
  auto peer = start_peer(localhost_);
  ASSERT_TRUE(peer->started());
  OutgoingMessage message = sample_message();
  BuiltMessage built = MessageBuilder::build(message);
  ASSERT_TRUE(built.ok);
  LogRecorder log;
  SmtpResult result =
      SmtpClient(settings_for(*peer), log.logger()).send(envelope_of(message), built.data);
  ASSERT_TRUE(result.ok) << result.error;

  // The commands and replies around the sign-in are logged. The token, the AUTH command that
  // carries it and any part of the message data must not be.
  std::string trace = log.all();
  EXPECT_NE(trace.find("[received] 220 "), std::string::npos) << trace;
  EXPECT_NE(trace.find("[sent] EHLO "), std::string::npos) << trace;
  EXPECT_NE(trace.find("[received] 235 "), std::string::npos) << trace;
  EXPECT_NE(trace.find("[sent] MAIL FROM:<ann@example.com>"), std::string::npos) << trace;
  EXPECT_NE(trace.find("[sent] RCPT TO:<carol@example.org>"), std::string::npos) << trace;
  EXPECT_NE(trace.find("[sent] DATA"), std::string::npos) << trace;
  EXPECT_NE(trace.find("[sent] QUIT"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(kToken), std::string::npos) << trace;
  EXPECT_EQ(trace.find("[sent] AUTH"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("dXNlcj1"), std::string::npos) << "base64 of \"user=\": " << trace;
  EXPECT_EQ(trace.find("Subject:"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Regarde"), std::string::npos) << trace;
}

TEST_F(SmtpClientTest, LongTokenIsSentWhole) {
  // A 2005-character token, longer than SMTP's 512-octet command line limit. The peer is started
  // with this same token, so only the complete token is accepted.
  std::string long_token = "ya29." + std::string(2000, 'T');
  auto folder = quorbly::test_support::make_temp_dir("smtp-peer");
  SmtpPeer peer(folder, {localhost_.certificate, localhost_.key, long_token, false});
  ASSERT_TRUE(peer.started()) << peer.error();
  SmtpSettings settings = settings_for(peer);
  settings.oauth2_token = long_token;
  OutgoingMessage message = sample_message();
  BuiltMessage built = MessageBuilder::build(message);
  SmtpResult result = SmtpClient(settings).send(envelope_of(message), built.data);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(peer.records("message").size(), 1u);
}

TEST_F(SmtpClientTest, WrongTokenIsRefusedWithTheServersReply) {
  auto peer = start_peer(localhost_);
  ASSERT_TRUE(peer->started());
  SmtpSettings settings = settings_for(*peer);
  settings.oauth2_token = "ya29.expired";
  OutgoingMessage message = sample_message();
  BuiltMessage built = MessageBuilder::build(message);
  LogRecorder log;
  SmtpResult result = SmtpClient(settings, log.logger()).send(envelope_of(message), built.data);
  EXPECT_FALSE(result.ok);
  // The error names the host and the username and repeats the server's 535 reply.
  EXPECT_EQ(result.error,
            "The mail server localhost did not accept the sign-in of ann@example.com: "
            "535 Error: Username and Password not accepted.");
  auto auths = peer->records("auth");
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(auths[0]["accepted"], false);
  EXPECT_TRUE(peer->records("message").empty());
  // The rejected token is kept out of the trace as well.
  EXPECT_EQ(log.all().find("ya29.expired"), std::string::npos);
}

struct CertificateCase {
  std::string name;
  // A pointer rather than a copy, because the table is built before SetUpTestSuite fills the
  // certificates in.
  TestCertificateAuthority::Issued* certificate;
  std::string host;
  std::string error;
};

void PrintTo(const CertificateCase& c, std::ostream* out) {
  *out << c.name;
}

class SmtpCertificateTest : public SmtpClientTest,
                            public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(SmtpCertificateTest, BadPeerFailsBeforeAuthentication) {
  auto peer = start_peer(*GetParam().certificate);
  ASSERT_TRUE(peer->started());
  OutgoingMessage message = sample_message();
  BuiltMessage built = MessageBuilder::build(message);
  LogRecorder log;
  SmtpResult result = SmtpClient(settings_for(*peer, GetParam().host), log.logger())
                          .send(envelope_of(message), built.data);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, GetParam().error);
  // Verification fails during the TLS handshake, before any SMTP command, so the peer never sees a
  // sign-in or a message.
  EXPECT_TRUE(peer->records("auth").empty()) << "the peer saw a sign-in";
  EXPECT_TRUE(peer->records("message").empty());
  auto pieces = log.pieces();
  // The trace holds one entry, the error itself, equal to the result's error text; nothing of the
  // SMTP conversation comes before it.
  ASSERT_EQ(pieces.size(), 1u) << log.all();
  EXPECT_EQ(pieces[0].first, ConnectionLogType::error);
  EXPECT_EQ(pieces[0].second, GetParam().error);
}

// The host in settings is the name checked against the certificate. An issuer the trust store
// lacks, a certificate for another name, and an IP address the certificate does not list each fail
// with the verifier's reason appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpCertificateTest,
    ::testing::Values(
        CertificateCase{"UntrustedAuthority", &SmtpClientTest::untrusted_localhost_, "localhost",
                        "The certificate of the mail server localhost could not be verified: "
                        "unable to get local issuer certificate."},
        CertificateCase{"OtherHostName", &SmtpClientTest::other_host_, "localhost",
                        "The certificate of the mail server localhost could not be verified: "
                        "hostname mismatch."},
        CertificateCase{"AddressNotInCertificate", &SmtpClientTest::localhost_, "127.0.0.1",
                        "The certificate of the mail server 127.0.0.1 could not be verified: "
                        "IP address mismatch."}),
    [](const ::testing::TestParamInfo<CertificateCase>& param_info) {
      return param_info.param.name;
    });

TEST_F(SmtpClientTest, PeerThatNeverGreetsFailsAfterTheTimeOut) {
  auto peer = start_peer(localhost_, /*silent=*/true);
  ASSERT_TRUE(peer->started());
  OutgoingMessage message = sample_message();
  BuiltMessage built = MessageBuilder::build(message);
  SmtpSettings settings = settings_for(*peer);
  // The expected message and the wait below assume the default four-second timeout.
  ASSERT_EQ(settings.timeout, std::chrono::seconds(4));

  auto start = std::chrono::steady_clock::now();
  SmtpResult result = SmtpClient(settings).send(envelope_of(message), built.data);
  auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "The mail server localhost did not answer within 4 seconds.");
  // 3.9 seconds leaves room for clock granularity.
  EXPECT_GE(waited, std::chrono::milliseconds(3900));
  // One connect record and no sign-in show that the wait was for the SMTP greeting after TLS was
  // up.
  EXPECT_EQ(peer->records("connect").size(), 1u) << "the TLS handshake completed";
  EXPECT_TRUE(peer->records("auth").empty());
}

TEST_F(SmtpClientTest, NothingListeningIsAClearError) {
  SmtpSettings settings;
  settings.host = "127.0.0.1";
  // Nothing listens on a port reported free, so the connection is refused, and the error appends
  // the system's description of the failure.
  settings.port = static_cast<std::uint16_t>(quorbly::test_support::free_tcp_port());
  settings.username = "ann@example.com";
  settings.oauth2_token = kToken;
  settings.trust_store = trusted_->certificate().string();
  OutgoingMessage message = sample_message();
  SmtpResult result =
      SmtpClient(settings).send(envelope_of(message), MessageBuilder::build(message).data);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Could not connect to the mail server 127.0.0.1: Connection refused.");
}

struct RefusedCase {
  std::string name;
  void (*change)(SmtpSettings&, SmtpEnvelope&);
  std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class SmtpRefusedTest : public SmtpClientTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each case must fail before connecting: the peer records nothing at all, not even a connection.
TEST_P(SmtpRefusedTest, NothingIsSentForUnsafeValues) {
  auto peer = start_peer(localhost_);
  ASSERT_TRUE(peer->started());
  SmtpSettings settings = settings_for(*peer);
  OutgoingMessage message = sample_message();
  SmtpEnvelope envelope = envelope_of(message);
  GetParam().change(settings, envelope);
  SmtpResult result = SmtpClient(settings).send(envelope, MessageBuilder::build(message).data);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, GetParam().error);
  EXPECT_TRUE(peer->records().empty()) << "nothing may reach the server";
}

// The cases are a recipient carrying a line break and a second RCPT command, a recipient in
// display-name form, no recipients, and a sender with a line break. The rest are a token with a
// line break, a token with the \x01 byte that XOAUTH2 places between its fields, an empty token,
// and a username that is not an address.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpRefusedTest,
    ::testing::Values(
        RefusedCase{"RecipientWithCommand",
                    [](SmtpSettings&, SmtpEnvelope& e) {
                      e.recipients[1] = "carol@example.org>\r\nRCPT TO:<eve@example.com";
                    },
                    "\"carol@example.org>\r\nRCPT TO:<eve@example.com\" is not a valid e-mail "
                    "address."},
        RefusedCase{
            "RecipientWithDisplayName",
            [](SmtpSettings&, SmtpEnvelope& e) { e.recipients[0] = "Bob <bob@example.com>"; },
            "\"Bob <bob@example.com>\" is not a valid e-mail address."},
        RefusedCase{"NoRecipient", [](SmtpSettings&, SmtpEnvelope& e) { e.recipients.clear(); },
                    "The message has no recipient."},
        RefusedCase{"SenderWithLineBreak",
                    [](SmtpSettings&, SmtpEnvelope& e) { e.from = "ann@example.com\nDATA"; },
                    "\"ann@example.com\nDATA\" is not a valid e-mail address."},
        RefusedCase{
            "TokenWithLineBreak",
            [](SmtpSettings& s, SmtpEnvelope&) { s.oauth2_token = "abc\r\nMAIL FROM:<e@x.com>"; },
            "The access token is not valid."},
        RefusedCase{"TokenWithXoauthSeparator",
                    [](SmtpSettings& s, SmtpEnvelope&) { s.oauth2_token = "abc\x01user=eve"; },
                    "The access token is not valid."},
        RefusedCase{"NoToken", [](SmtpSettings& s, SmtpEnvelope&) { s.oauth2_token.clear(); },
                    "There is no access token to sign in with."},
        RefusedCase{"UsernameNotAnAddress",
                    [](SmtpSettings& s, SmtpEnvelope&) { s.username = "ann"; },
                    "\"ann\" is not a valid e-mail address."}),
    [](const ::testing::TestParamInfo<RefusedCase>& param_info) { return param_info.param.name; });

TEST_F(SmtpClientTest, SessionSendsOnAnotherThreadAndCompletesOnTheMainLoop) {
  core::TestEventLoop loop;
  auto peer = start_peer(localhost_);
  ASSERT_TRUE(peer->started());
  OutgoingMessage message = sample_message();
  BuiltMessage built = MessageBuilder::build(message);
  // The session is given a LinkedMailModule as its mail module and does the send itself on another
  // thread.
  SmtpSession session(settings_for(*peer), std::make_shared<LinkedMailModule>());
  std::thread::id logged_on;
  // Notes the thread the logger runs on, which must differ from the test's own thread.
  session.set_connection_logger([&logged_on](ConnectionLogType, std::string_view) {
    logged_on = std::this_thread::get_id();
  });
  std::optional<SmtpResult> result;
  std::thread::id completed_on;
  session.send_message(envelope_of(message), built.data, [&](const SmtpResult& r) {
    result = r;
    completed_on = std::this_thread::get_id();
  });
  EXPECT_FALSE(result) << "the completion never runs inline";
  ASSERT_TRUE(loop.run_until([&] { return result.has_value(); }));
  EXPECT_TRUE(result->ok) << result->error;
  // The completion runs on this thread, the one driving the main loop, while logging happened on
  // the session's worker.
  EXPECT_EQ(completed_on, std::this_thread::get_id());
  EXPECT_NE(logged_on, std::this_thread::get_id());
  EXPECT_EQ(peer->records("message").size(), 1u);
}

}  // namespace
}  // namespace platform::mail
