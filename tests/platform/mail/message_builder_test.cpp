/*
 * Tests the builder that turns an OutgoingMessage into message text with a multipart/alternative
 * body. It covers header order, a random Message-ID in the sender's domain, the Date header, the
 * plain-text and quoted-printable HTML parts, CRLF line ends and line length, and encoded words
 * for non-ASCII text. It also covers refusal of messages whose names, subject or addresses are
 * invalid or hold line breaks. sample() gives a base message that each test edits, and headers_of
 * cuts the header block off the built text.
 */
#include "platform/mail/message_builder.h"
#include "tests/support/core/scoped_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::mail {
namespace {

using std::chrono::system_clock;

OutgoingMessage sample() {
  OutgoingMessage message;
  message.from = {"Ann Smith", "ann@example.com"};
  // The second recipient has no display name, so it is written as a bare address.
  message.to = {{"Bob", "bob@example.com"}, {"", "carol@example.org"}};
  message.subject = "My screencast";
  message.html_body = "<p>Hello <a href=\"https://example.com/s/1\">watch</a></p>";
  message.date = system_clock::from_time_t(1700000000);  // Tue, 14 Nov 2023 22:13:20 UTC
  return message;
}

// The header block: everything before the first blank line.
std::string headers_of(const std::string& data) {
  // Keeps the CRLF that ends the last header: for "A: 1\r\n\r\nbody" the search finds 4 and the
  // result is the first 6 characters.
  return data.substr(0, data.find("\r\n\r\n") + 2);
}

TEST(MessageBuilder, WritesTheHeadersInOrder) {
  BuiltMessage built = MessageBuilder::build(sample());
  ASSERT_TRUE(built.ok) << built.error;
  std::string headers = headers_of(built.data);
  // Date must open the message. The other headers are searched with a leading CRLF, so each match
  // starts a line instead of sitting inside another header.
  std::size_t date = headers.find("Date: ");
  std::size_t from = headers.find("\r\nFrom: \"Ann Smith\" <ann@example.com>\r\n");
  std::size_t to = headers.find("\r\nTo: \"Bob\" <bob@example.com>, carol@example.org\r\n");
  std::size_t id = headers.find("\r\nMessage-ID: <" + built.message_id + ">\r\n");
  std::size_t subject = headers.find("\r\nSubject: My screencast\r\n");
  std::size_t version = headers.find("\r\nMIME-Version: 1.0\r\n");
  std::size_t type = headers.find("\r\nContent-Type: multipart/alternative; boundary=\"=_");
  EXPECT_EQ(date, 0u) << headers;
  for (std::size_t position : {from, to, id, subject, version, type}) {
    EXPECT_NE(position, std::string::npos) << headers;
  }
  // Content-Type must be present, but its position is not compared.
  EXPECT_TRUE(date < from && from < to && to < id && id < subject && subject < version);
}

TEST(MessageBuilder, MessageIdIsRandomInTheSendersDomain) {
  BuiltMessage first = MessageBuilder::build(sample());
  BuiltMessage second = MessageBuilder::build(sample());
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_TRUE(first.message_id.ends_with("@example.com")) << first.message_id;
  // At least 32 characters before the sender's domain, which with its '@' is 12 characters long.
  EXPECT_GE(first.message_id.size(), 32u + 12u);
  EXPECT_NE(first.message_id, second.message_id);
}

TEST(MessageBuilder, DateIsTheGivenTime) {
  // TZ is pinned to UTC for this scope, and tzset makes the C library reread it, so the expected
  // +0000 offset holds whatever zone the machine uses.
  quorbly::test_support::ScopedEnvironment time_zone("TZ", "UTC");
  tzset();
  BuiltMessage built = MessageBuilder::build(sample());
  ASSERT_TRUE(built.ok);
  EXPECT_TRUE(built.data.starts_with("Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n")) << built.data;
}

TEST(MessageBuilder, BodyIsAlternativeOfPlainTextThenHtml) {
  BuiltMessage built = MessageBuilder::build(sample());
  ASSERT_TRUE(built.ok);
  const std::string& data = built.data;
  // Ten is the length of boundary=" itself; the boundary runs up to the next quote.
  std::size_t start = data.find("boundary=\"") + 10;
  std::string boundary = data.substr(start, data.find('"', start) - start);
  // Each part has its own headers, a blank line, then its body. The plain part holds the
  // converter's text, and the HTML part holds the markup in quoted-printable, where '=' is written
  // as =3D and '"' as =22.
  std::size_t plain = data.find("--" + boundary +
                                "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                "Hello watch <https://example.com/s/1>\r\n");
  std::size_t html =
      data.find("--" + boundary +
                "\r\nContent-Type: text/html; charset=\"utf-8\"\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                "<p>Hello <a href=3D=22https://example.com/s/1=22>watch</a></p>\r\n");
  std::size_t end = data.find("--" + boundary + "--");
  EXPECT_NE(plain, std::string::npos) << data;
  EXPECT_NE(html, std::string::npos) << data;
  // Plain text must come before HTML, and both before the closing delimiter with its trailing
  // "--".
  EXPECT_TRUE(plain < html && html < end) << data;
}

TEST(MessageBuilder, EveryLineIsCrlfAndShortEnough) {
  OutgoingMessage message = sample();
  // A 3000-character line that the body encoding must break, plus bare LF line ends that must come
  // out as CRLF.
  message.html_body = "<p>" + std::string(3000, 'x') + "</p>\n<p>unix\nlines</p>";
  // A 122-character subject that must be folded to keep header lines short.
  message.subject = std::string(40, 'y') + " " + std::string(40, 'z') + " " + std::string(40, 'w');
  BuiltMessage built = MessageBuilder::build(message);
  ASSERT_TRUE(built.ok);
  std::size_t start = 0;
  while (start < built.data.size()) {
    std::size_t end = built.data.find("\r\n", start);
    // The ASSERT ends the scan here: with no final CRLF, find returns npos and start could not
    // advance.
    ASSERT_NE(end, std::string::npos) << "the message ends without a line break";
    std::string line = built.data.substr(start, end - start);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "bare LF in: " << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << "bare CR in: " << line;
    // At most 78 characters, not counting the CRLF.
    EXPECT_LE(line.size(), 78u) << line;
    start = end + 2;
  }
}

TEST(MessageBuilder, NonAsciiNamesAndSubjectAreEncodedWords) {
  OutgoingMessage message = sample();
  // Encoded words take the place of the quoted form, so these names appear without quotes.
  message.from.display_name = "J\xC3\xBCrgen";
  message.to = {{"Fran\xC3\xA7oise", "f@example.com"}};
  message.subject = "Caf\xC3\xA9";
  BuiltMessage built = MessageBuilder::build(message);
  ASSERT_TRUE(built.ok);
  std::string headers = headers_of(built.data);
  EXPECT_NE(headers.find("From: =?UTF-8?B?SsO8cmdlbg==?= <ann@example.com>\r\n"), std::string::npos)
      << headers;
  EXPECT_NE(headers.find("To: =?UTF-8?B?RnJhbsOnb2lzZQ==?= <f@example.com>\r\n"), std::string::npos)
      << headers;
  EXPECT_NE(headers.find("Subject: =?UTF-8?B?Q2Fmw6k=?=\r\n"), std::string::npos) << headers;
}

struct RefusedCase {
  std::string name;
  // The captureless lambdas in the table convert to this plain function pointer.
  void (*change)(OutgoingMessage&);
  std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedMessages : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedMessages, AreNotBuilt) {
  OutgoingMessage message = sample();
  // Every refusal must leave data empty and give exactly the expected error text.
  GetParam().change(message);
  BuiltMessage built = MessageBuilder::build(message);
  EXPECT_FALSE(built.ok);
  EXPECT_TRUE(built.data.empty());
  EXPECT_EQ(built.error, GetParam().error);
}

// Index 0 of to is the recipient with a display name and index 1 the one without. The
// invalid-recipient case tries to close the angle bracket and append a second address.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedMessages,
    ::testing::Values(
        RefusedCase{"SubjectWithCrlf",
                    [](OutgoingMessage& m) { m.subject = "Hi\r\nBcc: eve@example.com"; },
                    "The subject cannot hold a line break."},
        RefusedCase{"SubjectWithLf", [](OutgoingMessage& m) { m.subject = "Hi\nX-Evil: 1"; },
                    "The subject cannot hold a line break."},
        RefusedCase{"SubjectWithCr", [](OutgoingMessage& m) { m.subject = "Hi\rX-Evil: 1"; },
                    "The subject cannot hold a line break."},
        RefusedCase{"SenderNameWithLf",
                    [](OutgoingMessage& m) { m.from.display_name = "Ann\nBcc: eve@example.com"; },
                    "The sender's name cannot hold a line break."},
        RefusedCase{"RecipientNameWithCrlf",
                    [](OutgoingMessage& m) { m.to[1].display_name = "x\r\nBcc: eve@example.com"; },
                    "A recipient's name cannot hold a line break."},
        RefusedCase{"RecipientAddressWithCrlf",
                    [](OutgoingMessage& m) { m.to[0].address = "bob@example.com\r\nBcc: e@x.com"; },
                    "An e-mail address cannot hold a line break."},
        RefusedCase{"SenderAddressInvalid", [](OutgoingMessage& m) { m.from.address = "ann"; },
                    "\"ann\" is not a valid e-mail address."},
        RefusedCase{"RecipientAddressInvalid",
                    [](OutgoingMessage& m) { m.to[1].address = "carol@example.org>, eve@x.com"; },
                    "\"carol@example.org>, eve@x.com\" is not a valid e-mail address."},
        RefusedCase{"NoRecipient", [](OutgoingMessage& m) { m.to.clear(); },
                    "The message has no recipient."}),
    [](const ::testing::TestParamInfo<RefusedCase>& param_info) { return param_info.param.name; });

TEST(MessageBuilder, HostileHtmlStaysInsideItsPart) {
  OutgoingMessage message = sample();
  // Blank lines, a header-like line and a lone dot inside the HTML must stay in the body; the
  // header block up to the first blank line must not gain a Bcc.
  message.html_body = "<p>x</p>\r\n\r\nBcc: eve@example.com\r\n.\r\nMAIL FROM:<eve@example.com>";
  BuiltMessage built = MessageBuilder::build(message);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(headers_of(built.data).find("Bcc"), std::string::npos);
}

}  // namespace
}  // namespace platform::mail
