/*
 * Integration tests for the loader that finds and opens the mail module at run time. The
 * test-support helper supplies several kinds of unusable module; for each one, both building a
 * message and sending through an SmtpSession must report the loading failure. With a usable
 * module, a built message is delivered over verified TLS to a local SMTP peer that records what it
 * receives. A last test checks the candidate paths derived from an executable's location.
 */
#include "platform/mail/mail_module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/mail/smtp_session.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/test_certificate_authority.h"
#include "tests/support/unusable_modules.h"

namespace platform::mail {
namespace {

namespace fs = std::filesystem;

using quorbly::test_support::SmtpPeer;
using quorbly::test_support::TestCertificateAuthority;

// The only token the peer is configured with for XOAUTH2 sign-in.
constexpr char kToken[] = "ya29.good-access-token";

OutgoingMessage sample_message() {
  OutgoingMessage message;
  message.from = {"Ann", "ann@example.com"};
  message.to = {{"Bob", "bob@example.com"}};
  message.subject = "My screencast";
  message.html_body = "<p>Watch it</p>";
  return message;
}

// Sends through a session on `mail` and runs the main loop until it completes.
SmtpResult send_through(std::shared_ptr<MailModule> mail, SmtpSettings settings,
                        const std::string& message) {
  core::TestEventLoop loop;
  SmtpSession session(std::move(settings), std::move(mail));
  std::optional<SmtpResult> result;
  session.send_message({"ann@example.com", {"bob@example.com"}}, message,
                       [&result](const SmtpResult& r) { result = r; });
  // run_until returns false when the completion never arrives; the result then falls back to a
  // failure reading "never completed".
  EXPECT_TRUE(loop.run_until([&] { return result.has_value(); }));
  return result.value_or(SmtpResult{false, "never completed"});
}

TEST(MailModuleLoaderTest, WithoutAUsableModuleBuildingAndSendingFailWithTheReason) {
  const fs::path folder = quorbly::test_support::make_temp_dir("mail-module-broken");
  // Each case names the place of the broken module and the reason text that both errors must
  // contain.
  for (const auto& c : quorbly::test_support::unusable_modules(folder, MailModuleLoader::kFileName,
                                                               MailModuleLoader::kEntryName)) {
    SCOPED_TRACE(c.name);
    auto loader = std::make_shared<MailModuleLoader>(std::vector<fs::path>{c.place});
    // A failed build leaves data empty and puts the reason in error.
    BuiltMessage built = loader->build_message(sample_message());
    EXPECT_FALSE(built.ok);
    EXPECT_TRUE(built.data.empty());
    EXPECT_NE(built.error.find(c.reason), std::string::npos) << built.error;
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    // Nothing listens on this port, yet the send error must still contain the module's failure
    // reason.
    settings.port = static_cast<std::uint16_t>(quorbly::test_support::free_tcp_port());
    SmtpResult sent = send_through(loader, settings, "Subject: x\r\n\r\nx\r\n");
    EXPECT_FALSE(sent.ok);
    EXPECT_NE(sent.error.find(c.reason), std::string::npos) << sent.error;
  }
}

// The module as the application loads it: the first place that holds it wins, and it builds a
// message and sends it over verified TLS.
TEST(MailModuleLoaderTest, TheLoadedModuleSendsAMessage) {
  const fs::path folder = quorbly::test_support::make_temp_dir("mail-module");
  TestCertificateAuthority authority(folder / "ca", "Trusted Test CA");
  ASSERT_TRUE(authority.ok()) << authority.error();
  auto certificate = authority.issue("localhost", {"localhost"});
  SmtpPeer peer(quorbly::test_support::make_temp_dir("smtp-peer"),
                SmtpPeer::Options{certificate.certificate, certificate.key, kToken});
  ASSERT_TRUE(peer.started()) << peer.error();

  // The first candidate lies in this test's temporary folder, where nothing placed the module, so
  // loading falls through to the module file configured by the build.
  auto loader = std::make_shared<MailModuleLoader>(
      std::vector<fs::path>{folder / MailModuleLoader::kFileName, QUORBLY_MODULE_FILE});
  BuiltMessage built = loader->build_message(sample_message());
  ASSERT_TRUE(built.ok) << built.error;
  SmtpSettings settings;
  settings.host = "localhost";
  settings.port = static_cast<std::uint16_t>(peer.port());
  settings.username = "ann@example.com";
  settings.oauth2_token = kToken;
  settings.trust_store = authority.certificate().string();
  SmtpResult sent = send_through(loader, settings, built.data);
  ASSERT_TRUE(sent.ok) << sent.error;

  auto messages = peer.records("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["subject"], "My screencast");
  // The peer reports the Message-ID in angle brackets, while built.message_id holds it without
  // them.
  EXPECT_EQ(messages[0]["messageId"], "<" + built.message_id + ">");
}

TEST(MailModuleLoaderTest, AnInstalledProgramFindsItsModuleUnderLib) {
  // Candidates are the executable's own folder, then lib/quorbly beside its bin folder, both with
  // the module's file name.
  EXPECT_EQ(MailModuleLoader::places_for("/opt/q/bin/quorbly"),
            (std::vector<fs::path>{"/opt/q/bin/libquorbly_mail.so",
                                   "/opt/q/lib/quorbly/libquorbly_mail.so"}));
}

}  // namespace
}  // namespace platform::mail
