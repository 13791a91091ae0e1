/*
 * Tests the User model's attribute lists, filling from a server reply, the validity rule and the
 * keychain text form. The constructor and `assign` write each known key and report the rest.
 * `from_json` accepts only JSON objects. `serialize` joins `key=value` pairs with the separator
 * and switches to an escaped form, marked by a leading `keychain_text_version=2` pair, when a
 * value contains the separator. `from_serialized` reads either form back, with every value as text
 * and empty values as nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/models/user.h"

namespace quorbly {
namespace {

using nlohmann::json;

// Every attribute but password, so each case can change or drop one key of a complete, valid user.
json full_reply() {
  return json{{"name", "Ada Lovelace"}, {"email", "ada@example.com"},
              {"user_id", 42},          {"auth_token", "tok-123"},
              {"provider", "email"},    {"locale", "en"},
              {"uid", "u-1"},           {"email_verified", true}};
}

TEST(User, AttributeListsAndSeparator) {
  EXPECT_EQ(User::all_attributes(),
            (std::vector<std::string>{"name", "email", "user_id", "auth_token", "provider",
                                      "locale", "uid", "email_verified", "password"}));
  EXPECT_EQ(User::not_needed_for_user_pass_login(),
            (std::vector<std::string>{"locale", "uid", "provider"}));
  EXPECT_EQ(User::not_needed_for_google_login(), (std::vector<std::string>{"password"}));
  EXPECT_EQ(User::required_attributes(),
            (std::vector<std::string>{"name", "email", "user_id", "auth_token", "email_verified"}));
  EXPECT_EQ(User::split_character(), "-&");
}

TEST(User, ConstructionWithoutMapHoldsNothing) {
  // A default user and one built from an empty object both hold null in every attribute.
  // `serialize` still writes each name in `all_attributes` order with an empty value, and the
  // separator goes between pairs but not after the last.
  for (const User& user : {User(), User(json::object())}) {
    for (const auto& name : User::all_attributes())
      EXPECT_TRUE(user.read_attribute(name).is_null());
    EXPECT_FALSE(user.is_valid());
    EXPECT_EQ(user.serialize(),
              "name=-&email=-&user_id=-&auth_token=-&provider=-&locale=-&uid=-&email_verified=-&"
              "password=");
  }
}

TEST(User, ConstructionCallsEachWriterWithTheValueUnchanged) {
  User user(full_reply());
  EXPECT_EQ(user.name(), "Ada Lovelace");
  // Numbers and booleans stay JSON numbers and booleans in memory; only the text form turns them
  // into strings.
  EXPECT_EQ(user.user_id(), 42);  // values keep the reply's type
  EXPECT_EQ(user.email_verified(), true);
  EXPECT_TRUE(user.password().is_null());
  EXPECT_TRUE(user.is_valid());
}

TEST(User, UnknownKeysAreSkippedAndReported) {
  User user;
  // `assign` writes the known keys and returns the unknown ones without storing them anywhere.
  auto unknown = user.assign(json{{"name", "A"}, {"admin", true}, {"password", "pw"}});
  EXPECT_EQ(unknown, std::vector<std::string>{"admin"});
  EXPECT_EQ(user.name(), "A");
  EXPECT_EQ(user.password(), "pw");
  EXPECT_TRUE(user.read_attribute("admin").is_null());
}

TEST(User, FromJsonPassesOnOnlyTheUsersOwnKeys) {
  json reply = full_reply();
  // A key outside `all_attributes` is dropped, so the serialized text below has no `created_at`
  // pair.
  reply["created_at"] = "2020-01-01";
  auto user = User::from_json(reply);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->serialize(),
            "name=Ada Lovelace-&email=ada@example.com-&user_id=42-&auth_token=tok-123-&"
            "provider=email-&locale=en-&uid=u-1-&email_verified=true-&password=");
  // Null, arrays, strings and numbers are refused with nullptr rather than giving an empty user.
  for (const auto& not_an_object : {json(), json::array({1}), json("text"), json(5)})
    EXPECT_EQ(User::from_json(not_an_object), nullptr) << not_an_object.dump();
}

struct ValidityCase {
  const char* label;
  json attributes;
  bool valid;
};

// Validity needs name, email, user_id, auth_token and email_verified to be present and non-null.
// False, an empty string and 0 all count as present, and password, provider, locale and uid may be
// missing.
TEST(User, ValidityTable) {
  json base = full_reply();
  auto with = [&](const char* key, json value) {
    json copy = base;
    copy[key] = std::move(value);
    return copy;
  };
  auto without_key = [&](const char* key) {
    json copy = base;
    copy.erase(key);
    return copy;
  };
  const std::vector<ValidityCase> cases = {
      {"complete", base, true},
      {"google account without password", without_key("password"), true},
      {"email_verified false counts", with("email_verified", false), true},
      {"empty name counts", with("name", ""), true},
      {"zero user id counts", with("user_id", 0), true},
      {"no email_verified", without_key("email_verified"), false},
      {"no name", without_key("name"), false},
      {"null auth token", with("auth_token", nullptr), false},
      {"no email", without_key("email"), false},
      {"no user id", without_key("user_id"), false},
      {"no optional provider/locale/uid",
       json{{"name", "n"},
            {"email", "e"},
            {"user_id", "1"},
            {"auth_token", "t"},
            {"email_verified", false}},
       true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(User(c.attributes).is_valid(), c.valid) << c.label;
}

struct RoundTripCase {
  const char* label;
  json password;
  json expected_back;
};

TEST(User, KeychainTextRoundTripsEveryValue) {
  const std::vector<RoundTripCase> cases = {
      {"plain", "secret", "secret"},
      {"equals anywhere", "=a==b=", "=a==b="},
      {"only equals", "=", "="},
      {"separator", "pa-&ss", "pa-&ss"},
      {"separator twice and at ends", "-&x-&-&", "-&x-&-&"},
      {"percent and dash", "100%-2D-%25", "100%-2D-%25"},
      {"looks like an escape", "%2D", "%2D"},
      {"trailing dash", "abc-", "abc-"},
      {"leading ampersand", "&abc", "&abc"},
      {"version pair lookalike", "x-&keychain_text_version=2", "x-&keychain_text_version=2"},
      {"unicode", "päss wörd ✓", "päss wörd ✓"},
      {"newline", "two\nlines", "two\nlines"},
      {"empty comes back as nothing", "", nullptr},
      {"nothing", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    json attributes = full_reply();
    attributes["password"] = c.password;
    // The separator in the name forces the escaped form for every case, so each password goes
    // through escaping and back.
    attributes["name"] = "Name with -& and = inside";
    User user(attributes);
    // The text form carries no types: 42 returns as "42" and true as "true". An empty password
    // returns as null because the reader turns empty values into nothing.
    auto back = User::from_serialized(user.serialize());
    EXPECT_EQ(back->password(), c.expected_back) << c.label;
    EXPECT_EQ(back->name(), "Name with -& and = inside") << c.label;
    EXPECT_EQ(back->email(), "ada@example.com") << c.label;
    EXPECT_EQ(back->user_id(), "42") << c.label;  // every value comes back as text
    EXPECT_EQ(back->email_verified(), "true") << c.label;
    EXPECT_TRUE(back->is_valid()) << c.label;
  }
}

TEST(User, PlainValuesUseThePlainForm) {
  json attributes = full_reply();
  // An `=` alone keeps the plain form because the reader splits each pair at its first `=`.
  attributes["password"] = "a=b";
  EXPECT_EQ(User(attributes).serialize(),
            "name=Ada Lovelace-&email=ada@example.com-&user_id=42-&auth_token=tok-123-&"
            "provider=email-&locale=en-&uid=u-1-&email_verified=true-&password=a=b");
  // One value containing the separator switches the whole text to the escaped form. The version
  // pair comes first, and even untouched values change, such as the dash in `tok-123` written as
  // `%2D`.
  attributes["password"] = "a-&b";
  auto text = User(attributes).serialize();
  EXPECT_EQ(text.rfind("keychain_text_version=2-&name=Ada Lovelace-&", 0), 0u) << text;
  EXPECT_NE(text.find("auth_token=tok%2D123"), std::string::npos) << text;
}

struct ReadCase {
  const char* label;
  std::string text;
  json name;
  json password;
  bool valid;
};

TEST(User, FromSerializedTable) {
  // A complete and valid remainder, so each case varies only the name and password pairs.
  const std::string rest = "-&email=e-&user_id=1-&auth_token=t-&email_verified=false";
  // These cases show how pairs are read. A pair without `=`, an empty key or an unknown key is
  // ignored, and a repeated key keeps its last value. Plain text is taken literally. In the
  // escaped form `a%2D%26%25` reads as `a-%26%`, so `%2D` and `%25` are undone and `%26` is left
  // as written.
  const std::vector<ReadCase> cases = {
      {"plain", "name=N" + rest + "-&password=p", "N", "p", true},
      {"password with equals", "name=N" + rest + "-&password=a=b=", "N", "a=b=", true},
      {"empty name becomes nothing", "name=" + rest, nullptr, nullptr, false},
      {"name without equals", "name" + rest, nullptr, nullptr, false},
      {"later value wins", "name=A-&name=B" + rest, "B", nullptr, true},
      {"unknown keys ignored", "name=N-&colour=blue-&=x-&junk" + rest, "N", nullptr, true},
      {"empty text", "", nullptr, nullptr, false},
      {"plain text with escape lookalike", "name=%2D" + rest, "%2D", nullptr, true},
      {"escaped form", "keychain_text_version=2-&name=a%2D%26%25" + rest, "a-%26%", nullptr, true},
  };
  for (const auto& c : cases) {
    // Even empty or unreadable text gives a user object, never nullptr, so the dereferences below
    // are sound.
    auto user = User::from_serialized(c.text);
    EXPECT_EQ(user->name(), c.name) << c.label;
    EXPECT_EQ(user->password(), c.password) << c.label;
    EXPECT_EQ(user->is_valid(), c.valid) << c.label;
  }
}

TEST(User, EmptyNameIsValidUntilStored) {
  json attributes = full_reply();
  attributes["name"] = "";
  User user(attributes);
  EXPECT_TRUE(user.is_valid());
  // Written as `name=`, the empty name reads back as null, so a user valid in memory is invalid
  // once stored and read back.
  EXPECT_FALSE(User::from_serialized(user.serialize())->is_valid());
}

TEST(User, FalseVerifiedFlagStaysValidThroughTheKeychain) {
  json attributes = full_reply();
  attributes["email_verified"] = false;
  User user(attributes);
  auto back = User::from_serialized(user.serialize());
  // False comes back as the non-empty text "false", so the required flag is still present and the
  // user stays valid.
  EXPECT_EQ(back->email_verified(), "false");
  EXPECT_TRUE(back->is_valid());
}

}  // namespace
}  // namespace quorbly
