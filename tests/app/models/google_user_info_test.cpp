/*
 * Checks the profile model built from a sign-in reply: the fixed order of its ten attribute names,
 * how reply keys map onto them, and what as_hash yields. from_json feeds both the accessors and
 * as_hash. Email and uid stay null until their setters run. A reply that is not a JSON object
 * still gives a profile, with every value null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/models/google_user_info.h"

namespace quorbly {
namespace {

using nlohmann::json;

TEST(GoogleUserInfo, AttributesInOrder) {
  // The comparison is between vectors, so both the names and their order must match; the as_hash
  // test below checks its keys against this same order.
  EXPECT_EQ(GoogleUserInfo::attributes(),
            (std::vector<std::string>{"email", "uid", "name", "given_name", "family_name",
                                      "google_plus_link", "google_profile_picture", "gender",
                                      "locale", "email_verified_by_google"}));
}

TEST(GoogleUserInfo, FromJsonMapsReplyKeys) {
  // Reply keys differ from attribute names: link feeds google_plus_link, picture feeds
  // google_profile_picture and verified_email feeds email_verified_by_google, while id is not read
  // into uid.
  json reply = {{"id", "1234"},
                {"email", "reply@example.com"},
                {"name", "Ann Lee"},
                {"given_name", "Ann"},
                {"family_name", "Lee"},
                {"link", "https://profiles.example/ann"},
                {"picture", "https://img.example/ann.png"},
                {"gender", "female"},
                {"locale", "en-GB"},
                {"verified_email", true}};
  auto info = GoogleUserInfo::from_json(reply);
  EXPECT_EQ(info->name(), "Ann Lee");
  EXPECT_EQ(info->given_name(), "Ann");
  EXPECT_EQ(info->family_name(), "Lee");
  EXPECT_EQ(info->google_plus_link(), "https://profiles.example/ann");
  EXPECT_EQ(info->google_profile_picture(), "https://img.example/ann.png");
  EXPECT_EQ(info->gender(), "female");
  EXPECT_EQ(info->locale(), "en-GB");
  EXPECT_EQ(info->email_verified_by_google(), true);
  // e-mail and uid never come from the reply.
  EXPECT_TRUE(info->email().is_null());
  EXPECT_TRUE(info->uid().is_null());
}

TEST(GoogleUserInfo, AsHashHoldsAllTenNamesInOrder) {
  // Only name is given, so every other attribute must still appear in the hash, holding null
  // rather than being left out.
  auto info = GoogleUserInfo::from_json(json{{"name", "Ann"}});
  auto hash = info->as_hash();
  std::vector<std::string> keys;
  // Walking the iterators records key order; since the attribute order is not alphabetical, the
  // match holds only if as_hash keeps that order instead of sorting its keys.
  for (auto it = hash.begin(); it != hash.end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, GoogleUserInfo::attributes());
  EXPECT_TRUE(hash["gender"].is_null());
  EXPECT_TRUE(hash["locale"].is_null());
  EXPECT_TRUE(hash["email"].is_null());
  EXPECT_TRUE(hash["uid"].is_null());
  // Setting email and uid after from_json shows that as_hash reads the current values on each
  // call.
  info->set_email("ann@example.com");
  info->set_uid("99");
  EXPECT_EQ(info->as_hash()["email"], "ann@example.com");
  EXPECT_EQ(info->as_hash()["uid"], "99");
}

TEST(GoogleUserInfo, ReplyThatIsNotAnObjectGivesEmptyProfile) {
  // Null, an empty array and a plain string cover the non-object shapes; each must still give a
  // profile, since info is dereferenced without a check.
  for (const json& reply : {json(), json::array(), json("x")}) {
    auto info = GoogleUserInfo::from_json(reply);
    auto hash = info->as_hash();
    // Ten is the attribute count, so no name is dropped for an unusable reply.
    EXPECT_EQ(hash.size(), 10u);
    for (const auto& [key, value] : hash.items())
      EXPECT_TRUE(value.is_null()) << key;
  }
}

}  // namespace
}  // namespace quorbly
