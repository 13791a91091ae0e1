/*
 * Pins the output of FormEncoder::encode for JSON parameters, using a table of named cases run as
 * a parameterized suite and one full sign-in map. Together the cases fix these rules: keys are
 * sorted by byte order at each level, and nested maps become bracketed paths. List members become
 * [] pairs in their given order, a null value leaves the key alone, and booleans become 1 and 0.
 * Empty containers produce no pair, and values are percent-escaped except for unreserved
 * characters.
 */
#include "platform/net/form_encoder.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

using nlohmann::json;

// One row of the table: a name for listings, the JSON parameters to encode, and the exact string
// expected.
struct EncodingCase {
  const char* name;
  json parameters;
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << c.name;
}

// Fixture only, so that each row of kCases runs as its own test.
class FormEncoding : public ::testing::TestWithParam<EncodingCase> {};

// The encoding must match byte for byte, including the order of pairs.
TEST_P(FormEncoding, EncodesAsTheServiceExpects) {
  EXPECT_EQ(FormEncoder::encode(GetParam().parameters), GetParam().expected);
}

// The rows cover each rule once. With byte order, "B" sorts before "a". A whole-valued double such
// as 3.0 prints as 3. Inside keys, brackets and dots stay unescaped, while inside values brackets
// are escaped.
const EncodingCase kCases[] = {
    {"null_gives_nothing", nullptr, ""},
    {"empty_map_gives_nothing", json::object(), ""},
    {"plain_pairs_in_ascending_key_order",
     {{"password", "secret"}, {"email", "a@b.co"}},
     "email=a%40b.co&password=secret"},
    {"byte_order_puts_upper_case_first", {{"b", 1}, {"B", 2}, {"a", 3}}, "B=2&a=3&b=1"},
    {"email_map_with_two_recipients",
     {{"email",
       {{"screencast_id", 42},
        {"message", "Hi there"},
        {"subject", "Look"},
        {"recipients", {"Ann <ann@x.io>", "bob@y.io <bob@y.io>"}}}}},
     "email[message]=Hi%20there&email[recipients][]=Ann%20%3Cann%40x.io%3E"
     "&email[recipients][]=bob%40y.io%20%3Cbob%40y.io%3E&email[screencast_id]=42"
     "&email[subject]=Look"},
    {"nested_maps_repeat_brackets", {{"a", {{"b", {{"c", "d"}}}}}}, "a[b][c]=d"},
    {"null_value_is_the_key_alone",
     {{"google_auth", {{"gender", nullptr}, {"name", "N"}}}},
     "google_auth[gender]&google_auth[name]=N"},
    {"booleans_are_one_and_zero", {{"no", false}, {"yes", true}}, "no=0&yes=1"},
    {"numbers_in_decimal", {{"f", 2.5}, {"i", -7}, {"w", 3.0}}, "f=2.5&i=-7&w=3"},
    {"reserved_characters_escaped",
     {{"v", ":/?&=;+!@#$()',*"}},
     "v=%3A%2F%3F%26%3D%3B%2B%21%40%23%24%28%29%27%2C%2A"},
    {"unreserved_characters_stay", {{"v", "aZ09-._~"}}, "v=aZ09-._~"},
    {"brackets_escaped_in_values", {{"v", "[x]"}}, "v=%5Bx%5D"},
    {"space_and_line_break", {{"v", "a b\nc"}}, "v=a%20b%0Ac"},
    {"utf8_bytes_escaped", {{"v", "caf\xC3\xA9"}}, "v=caf%C3%A9"},
    {"key_escaped_but_brackets_and_dot_kept", {{"a b.c", "1"}}, "a%20b.c=1"},
    {"list_members_keep_their_order", {{"l", {"z", "a", "m"}}}, "l[]=z&l[]=a&l[]=m"},
    {"empty_list_and_map_give_no_pair",
     {{"e", json::array()}, {"m", json::object()}, {"x", 1}},
     "x=1"},
    {"list_of_maps", {{"l", {{{"k", 1}}, {{"k", 2}}}}}, "l[][k]=1&l[][k]=2"},
};

// Each instance is named after its case, so every name must be unique and hold only letters,
// digits and underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Table, FormEncoding, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A realistic nested map checks that sorting, null handling, boolean conversion and escaping all
// combine correctly in one encoding.
TEST(FormEncoder, GoogleSignInSendsTenPairsInAscendingOrder) {
  // The keys are inserted out of order on purpose, and two of them are null. The expected output
  // lists them sorted, with the null ones written as bare keys.
  json google_auth = {{"email", "e@x.io"},
                      {"uid", "123"},
                      {"name", "N"},
                      {"given_name", "G"},
                      {"family_name", "F"},
                      {"google_plus_link", nullptr},
                      {"google_profile_picture", "https://p/x.png"},
                      {"gender", nullptr},
                      {"locale", "en"},
                      {"email_verified_by_google", true}};
  // The URL value is escaped in full, so ':' and '/' become %3A and %2F.
  EXPECT_EQ(FormEncoder::encode({{"google_auth", google_auth}}),
            "google_auth[email]=e%40x.io&google_auth[email_verified_by_google]=1"
            "&google_auth[family_name]=F&google_auth[gender]&google_auth[given_name]=G"
            "&google_auth[google_plus_link]"
            "&google_auth[google_profile_picture]=https%3A%2F%2Fp%2Fx.png"
            "&google_auth[locale]=en&google_auth[name]=N&google_auth[uid]=123");
}

}  // namespace
}  // namespace platform::net
