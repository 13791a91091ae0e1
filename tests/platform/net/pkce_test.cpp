/*
 * Checks the PKCE helpers: the challenge of a known verifier, base64url encoding without padding
 * and with URL-safe characters, and the length, alphabet and uniqueness of random tokens.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/net/pkce.h"

namespace platform::net {
namespace {

TEST(Pkce, ChallengeOfTheStandardsExample) {
  // RFC 7636, appendix B.
  EXPECT_EQ(Pkce::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Padding is dropped, so "f" gives "Zg" rather than a four-character group, and the last row
// checks '-' and '_'.
TEST(Pkce, Base64UrlTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xfe", 3), "-__-"}};
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(Pkce::base64url(bytes), text);
}

TEST(Pkce, RandomTokensAreUrlSafeAndDifferent) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    // 48 random bytes encode to 48 / 3 × 4 = 64 characters.
    auto token = Pkce::random_token(48);
    EXPECT_EQ(token.size(), 64u);  // a verifier of 43 to 128 characters
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    seen.insert(token);
  }
  // Fifty distinct tokens in fifty draws.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace platform::net
