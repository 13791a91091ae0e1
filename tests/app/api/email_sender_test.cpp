/*
 * Tests the parts of EmailSender that need no network: mailbox_of's split of a coded recipient
 * into display name and address, build_message's headers, body and Date, and build_smtp_session's
 * settings. The message fixture signs Ann in with Google without a token reply, so the
 * authorisation holds no access token. It also silences traces for each test.
 */
#include "app/api/email_sender.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/models/user_session.h"
#include "platform/core/log.h"
#include "platform/core/user_defaults.h"
#include "platform/mail/linked_mail_module.h"
#include "tests/app/api/ann_session.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_environment.h"
#include "tests/support/core/scoped_service.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/net/memory_keychain.h"

namespace quorbly {
namespace {

using platform::mail::Mailbox;

struct CodedCase {
  std::string coded;
  std::string name;
  std::string address;
};

// Prints the coded string through gtest's own printer, so line breaks show escaped in test output.
void PrintTo(const CodedCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.coded);
}

class CodedRecipients : public ::testing::TestWithParam<CodedCase> {};

TEST_P(CodedRecipients, SplitIntoNameAndAddress) {
  Mailbox mailbox = EmailSender::mailbox_of(GetParam().coded);
  EXPECT_EQ(mailbox.display_name, GetParam().name);
  EXPECT_EQ(mailbox.address, GetParam().address);
}

// The trimmed text before the last '<' becomes the name when the string ends in '>'. A string not
// ending in '>' is all address, even with a line break inside. The split refuses nothing: a line
// break stays in the name or the address for the sender's own checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodedRecipients,
    ::testing::Values(
        CodedCase{"Bob Builder <bob@example.com>", "Bob Builder", "bob@example.com"},
        CodedCase{"bob@example.com <bob@example.com>", "bob@example.com", "bob@example.com"},
        CodedCase{" <bob@example.com>", "", "bob@example.com"},
        CodedCase{"bob@example.com", "", "bob@example.com"},
        CodedCase{"Smith, <Bob> <bob@example.com>", "Smith, <Bob>", "bob@example.com"},
        CodedCase{"Bob <bob@example.com>\r\nBcc: eve@example.com", "",
                  "Bob <bob@example.com>\r\nBcc: eve@example.com"},
        CodedCase{"Bob\r\nBcc: eve@example.com <bob@example.com>", "Bob\r\nBcc: eve@example.com",
                  "bob@example.com"}));

class EmailSenderMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::core::UserDefaults::set_standard(defaults);
    platform::core::set_trace_sink([](const std::string&) {});
    ASSERT_EQ(test_support::sign_in_ann_with_google(user_session), std::nullopt);
  }
  void TearDown() override {
    user_session.logout_and_delete_session();
    loop.run_until_idle();
    platform::core::set_trace_sink(nullptr);
    platform::core::UserDefaults::set_standard(nullptr);
    std::filesystem::remove_all(dir);
  }

  platform::core::TestEventLoop loop;
  std::shared_ptr<platform::net::MemoryKeychain> keychain =
      std::make_shared<platform::net::MemoryKeychain>();
  test_support::ScopedService<platform::net::Keychain> installed_keychain{
      &platform::net::Keychain::set_standard, keychain};
  std::filesystem::path dir = test_support::make_temp_dir("email-sender");
  std::shared_ptr<platform::core::UserDefaults> defaults =
      std::make_shared<platform::core::UserDefaults>(dir / "defaults.json", "com.example.Test");
  UserSession user_session{*defaults};
  EmailSender sender{user_session, std::make_shared<platform::mail::LinkedMailModule>()};
};

TEST_F(EmailSenderMessageTest, MessageIsFromTheSignedInUserToEveryRecipient) {
  Email email({{"subject", "My screencast"},
               {"recipients", {"Bob <bob@example.com>", "carol@example.org <carol@example.org>"}},
               {"email_body", "<p>Watch it</p>"}});
  auto built = sender.build_message(email);
  ASSERT_TRUE(built.ok) << built.error;
  // Cuts at the first blank line but keeps its first CRLF, so every header, the last one included,
  // can be searched as CRLF, header, CRLF.
  std::string headers = built.data.substr(0, built.data.find("\r\n\r\n") + 2);
  // The display name, which is not plain ASCII, is sent as a base64 encoded word; the address is
  // the signed-in account's.
  EXPECT_NE(headers.find("\r\nFrom: =?UTF-8?B?QW5uIFNtw690aA==?= <ann@example.com>\r\n"),
            std::string::npos)
      << headers;
  // Each display name is quoted, even one that is itself an address.
  EXPECT_NE(headers.find("\r\nTo: \"Bob\" <bob@example.com>, \"carol@example.org\" "
                         "<carol@example.org>\r\n"),
            std::string::npos)
      << headers;
  EXPECT_NE(headers.find("\r\nSubject: My screencast\r\n"), std::string::npos) << headers;
  // The body is the HTML's text with the tags dropped.
  EXPECT_NE(built.data.find("\r\n\r\nWatch it\r\n"), std::string::npos) << built.data;
}

TEST_F(EmailSenderMessageTest, DateIsTheMainLoopsWallClock) {
  // TZ set to UTC and read again by tzset makes the header's offset +0000 wherever the test runs.
  test_support::ScopedEnvironment time_zone("TZ", "UTC");
  tzset();
  // The header must come from the loop's wall clock, set here to a fixed instant, and Date must be
  // the message's first line.
  loop.set_wall_now(std::chrono::system_clock::from_time_t(1700000000));
  auto built = sender.build_message(
      Email({{"subject", "s"}, {"recipients", {"bob@example.com"}}, {"email_body", "<p>x</p>"}}));
  ASSERT_TRUE(built.ok) << built.error;
  EXPECT_TRUE(built.data.starts_with("Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n")) << built.data;
}

TEST_F(EmailSenderMessageTest, SessionIsForTheUsersAccountOnGooglesServer) {
  auto session = sender.build_smtp_session();
  // A Google sign-in goes to Gmail's server on port 465 with a 4-second timeout. The access token
  // stays empty until a send refreshes it.
  EXPECT_EQ(session.settings().host, "smtp.gmail.com");
  EXPECT_EQ(session.settings().port, 465);
  EXPECT_EQ(session.settings().timeout, std::chrono::seconds(4));
  EXPECT_EQ(session.settings().username, "ann@example.com");
  EXPECT_EQ(session.settings().oauth2_token, "") << "no access token is held yet";
}

}  // namespace
}  // namespace quorbly
