#include <gtest/gtest.h>

// GCC 12 wrongly reports std::regex's own std::function members as maybe uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/email.h"
#include "app/models/email_token.h"

namespace quorbly {
namespace {

struct TokenCase {
  const char* typed;
  const char* address;  // nullptr: not valid
  const char* display;
  const char* coded;  // "" for tokens that are not valid
};

TEST(EmailToken, ParsingTable) {
  const std::vector<TokenCase> cases = {
      {"Ann Lee <ann@example.com>", "ann@example.com", "Ann Lee", "Ann Lee <ann@example.com>"},
      {"ann@example.com", "ann@example.com", "ann@example.com",
       "ann@example.com <ann@example.com>"},
      {"<ann@example.com>", "ann@example.com", "", " <ann@example.com>"},
      {"  ann@example.com \t\n", "ann@example.com", "ann@example.com",
       "ann@example.com <ann@example.com>"},
      {"  Ann Lee  ", nullptr, "Ann Lee", ""},
      {"", nullptr, "", ""},
      // Characters with a meaning in search patterns are removed exactly as typed.
      {"Bo <b.o+tag@mail.example.org>", "b.o+tag@mail.example.org", "Bo",
       "Bo <b.o+tag@mail.example.org>"},
      {"x <a!'*+/=?^_{|}~-`@a-b.c0>", "a!'*+/=?^_{|}~-`@a-b.c0", "x",
       "x <a!'*+/=?^_{|}~-`@a-b.c0>"},
      // Two addresses: the first one counts and only it is removed.
      {"<a@x.com> <b@y.com>", "a@x.com", "<b@y.com>", "<b@y.com> <a@x.com>"},
      {"a@x.com, b@y.com", "a@x.com", "a@x.com, b@y.com", "a@x.com, b@y.com <a@x.com>"},
      // Upper-case letters are part of the address (matched without regard to case).
      {"ANN@EXAMPLE.COM", "ANN@EXAMPLE.COM", "ANN@EXAMPLE.COM",
       "ANN@EXAMPLE.COM <ANN@EXAMPLE.COM>"},
      {"John <John@Example.com>", "John@Example.com", "John", "John <John@Example.com>"},
      // Characters outside the pattern next to an address make the recipient invalid instead of
      // turning it into a shorter, different address.
      {"john#doe@example.com", nullptr, "john#doe@example.com", ""},
      {"a$b@example.com", nullptr, "a$b@example.com", ""},
      {"a%b@example.com", nullptr, "a%b@example.com", ""},
      {"a&b@example.com", nullptr, "a&b@example.com", ""},
      {"jöhn@example.com", nullptr, "jöhn@example.com", ""},
      {"bob@example.com.", nullptr, "bob@example.com.", ""},
      {"bob@example.c_m", nullptr, "bob@example.c_m", ""},
      {"bob@exa.müller.de", nullptr, "bob@exa.müller.de", ""},
      {"bob@example.com-", nullptr, "bob@example.com-", ""},
      // Not addresses at all.
      {"bob@localhost", nullptr, "bob@localhost", ""},
      {"bob@", nullptr, "bob@", ""},
      {"@example.com", nullptr, "@example.com", ""},
      {"bob@-example.com", nullptr, "bob@-example.com", ""},
      {"bob..x@example.com", nullptr, "bob..x@example.com", ""},
      // Labels: a last label that would end in "-" is cut back; ending on a dot uses the label
      // before it.
      {"(a@b.c-d)", "a@b.c-d", "(a@b.c-d)", "(a@b.c-d) <a@b.c-d>"},
      {"\"Q\" <q@1.2.3>", "q@1.2.3", "\"Q\"", "\"Q\" <q@1.2.3>"},
  };
  for (const auto& c : cases) {
    EmailToken token(c.typed);
    EXPECT_EQ(token.raw(), c.typed);
    EXPECT_EQ(token.is_valid_email(), c.address != nullptr) << c.typed;
    if (c.address) {
      EXPECT_EQ(token.email(), std::string(c.address)) << c.typed;
    }
    EXPECT_EQ(token.display_string(), c.display) << c.typed;
    EXPECT_EQ(token.coded_format(), c.coded) << c.typed;
  }
}

TEST(EmailToken, ScannerFindsWhatThePatternFinds) {
  const std::regex pattern(EmailToken::email_regex(), std::regex::ECMAScript | std::regex::icase);
  const std::vector<std::string> texts = {
      "ann@example.com",
      "x <a.b.c@d-e.f.g>",
      "a@b.c-",
      "a@b-.c.d",
      "a@b.c.-d",
      "a@b.cd.",
      "a@b",
      "a@b.",
      "...a@b.c",
      "a.@b.c",
      "a@@b.c",
      "a@b.c@d.e",
      "Mixed.Case@Host.Org",
      "x@y.z w@v.u",
      "-@-.-",
      "a@1.2",
      "é@x.com",
      "tab\ta@b.c\t",
      "a@b.c-d-",
      "a@b.cc-.d",
  };
  for (const auto& text : texts) {
    std::smatch match;
    bool found = std::regex_search(text, match, pattern);
    std::optional<std::string> expected;
    if (found) expected = match.str(0);
    // scan_email adds the standing-alone rule on top of the pattern.
    auto scanned = EmailToken::scan_email(text);
    if (scanned) {
      EXPECT_EQ(scanned, expected) << text;
    } else if (found) {
      size_t begin = static_cast<size_t>(match.position(0));
      size_t end = begin + static_cast<size_t>(match.length(0));
      bool alone_before =
          begin == 0 || std::string(" \t<>,;\"()").find(text[begin - 1]) != std::string::npos;
      bool alone_after =
          end == text.size() || std::string(" \t<>,;\"()").find(text[end]) != std::string::npos;
      EXPECT_FALSE(alone_before && alone_after) << text;
    }
  }
}

TEST(EmailToken, LongInputIsScannedQuickly) {
  std::string text(200000, 'a');
  text += "@example.com";
  EmailToken token(text);
  EXPECT_TRUE(token.is_valid_email());
  std::string dots;
  for (int i = 0; i < 50000; ++i)
    dots += "a.";
  EXPECT_FALSE(EmailToken(dots + "@").is_valid_email());
}

TEST(EmailToken, SameTextGivesEqualTokens) {
  EXPECT_EQ(EmailToken("a@b.co"), EmailToken("a@b.co"));
}

TEST(Email, ConstructionAndWriters) {
  Email empty;
  EXPECT_EQ(empty.id(), "");
  EXPECT_TRUE(empty.recipients().empty());
  EXPECT_TRUE(empty.bcc_recipients().empty());

  Email email(nlohmann::json{{"screencast_id", 42},
                             {"subject", "Look"},
                             {"message", "Hi"},
                             {"recipients", {"A <a@x.com>", " <b@y.com>"}}});
  EXPECT_EQ(email.screencast_id(), "42");
  EXPECT_EQ(email.subject(), "Look");
  EXPECT_EQ(email.message(), "Hi");
  EXPECT_EQ(email.recipients(), (std::vector<std::string>{"A <a@x.com>", " <b@y.com>"}));
  EXPECT_EQ(email.assign(nlohmann::json{{"id", 7}, {"email_body", "<p>x</p>"}, {"to", "z"}}),
            std::vector<std::string>{"to"});
  EXPECT_EQ(email.id(), "7");
  EXPECT_EQ(email.email_body(), "<p>x</p>");
}

}  // namespace
}  // namespace quorbly
