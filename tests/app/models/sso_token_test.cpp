/*
 * Tests the single-sign-on token read from a reply. from_json needs a non-empty text token.
 * expires_at is kept only in the exact UTC form with a Z suffix; any other expiry becomes none,
 * and such a token is then invalid at any time. Validity holds up to and including the expiry
 * second.
 */
#include <nlohmann/json.hpp>

#include "app/models/sso_token.h"

#include <gtest/gtest.h>

namespace quorbly {
namespace {

using nlohmann::json;
using namespace std::chrono;

TEST(SSOToken, ReadsTheTokenAndItsExpiry) {
  auto token = SSOToken::from_json({{"token", "abc"}, {"expires_at", "2030-05-06T07:08:09Z"}});
  ASSERT_TRUE(token);
  EXPECT_EQ(token->token(), "abc");
  ASSERT_TRUE(token->expires_at());
  EXPECT_EQ(*token->expires_at(),
            sys_days(year(2030) / 5 / 6) + hours(7) + minutes(8) + seconds(9));
}

TEST(SSOToken, AnExpiryInAnyOtherFormIsNone) {
  // Fractions, offsets, a bare date, a number and null all give no expiry, yet the token itself is
  // still returned.
  for (const json& expiry : {json("2030-05-06T07:08:09.5Z"), json("2030-05-06T07:08:09+00:00"),
                             json("2030-05-06"), json(1234), json()}) {
    auto token = SSOToken::from_json({{"token", "abc"}, {"expires_at", expiry}});
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->expires_at()) << expiry;
    EXPECT_FALSE(token->is_valid_at(system_clock::now()));
  }
  auto no_expiry = SSOToken::from_json({{"token", "abc"}});
  ASSERT_TRUE(no_expiry);
  EXPECT_FALSE(no_expiry->expires_at());
}

TEST(SSOToken, RepliesWithoutATokenGiveNone) {
  // A numeric or empty token is refused, as are replies that are not objects or lack the key.
  for (const json& reply : {json(), json("abc"), json::array(), json::object(), json{{"token", 5}},
                            json{{"token", ""}}}) {
    EXPECT_FALSE(SSOToken::from_json(reply)) << reply;
  }
}

TEST(SSOToken, ValidUpToAndIncludingItsExpiry) {
  // Built straight from the reply; the boundary is inclusive, so one second past expiry is the
  // first invalid moment.
  SSOToken token({{"token", "abc"}, {"expires_at", "2030-01-01T00:00:00Z"}});
  const auto expiry = sys_days(year(2030) / 1 / 1);
  EXPECT_TRUE(token.is_valid_at(expiry - seconds(1)));
  EXPECT_TRUE(token.is_valid_at(expiry));
  EXPECT_FALSE(token.is_valid_at(expiry + seconds(1)));
}

}  // namespace
}  // namespace quorbly
