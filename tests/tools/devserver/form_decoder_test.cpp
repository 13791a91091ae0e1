/*
 * Tests decoding a URL-encoded form body into JSON. Bracketed keys become nested objects, "[]"
 * appends to a list, and a key without "=" becomes null. Keys nested past kMaxDepth make the whole
 * decode fail.
 */
#include "tools/devserver/form_decoder.h"

#include <gtest/gtest.h>

namespace quorbly::devserver {
namespace {

using nlohmann::json;

TEST(FormDecoder, ReadsNestedKeysListsAndBareKeys) {
  // %XX escapes and "+" are decoded, so "a%2Bb+c" gives "a+b c". Values stay strings: "42" is not
  // turned into a number.
  const json decoded = *FormDecoder::decode(
      "email[message]=Hi%20there&email[recipients][]=Ann%20%3Ca%40x.io%3E"
      "&email[recipients][]=b%40y.io&email[screencast_id]=42&google_auth[gender]&plain=a%2Bb+c");
  EXPECT_EQ(decoded["email"]["message"], "Hi there");
  EXPECT_EQ(decoded["email"]["recipients"], json({"Ann <a@x.io>", "b@y.io"}));
  EXPECT_EQ(decoded["email"]["screencast_id"], "42");
  EXPECT_TRUE(decoded["google_auth"]["gender"].is_null());
  EXPECT_EQ(decoded["plain"], "a+b c");
}

TEST(FormDecoder, ListsOfMapsAndOddInput) {
  // Here each "l[][k]" pair gives its own map in the list.
  EXPECT_EQ(*FormDecoder::decode("l[][k]=1&l[][k]=2"), json({{"l", {{{"k", "1"}}, {{"k", "2"}}}}}));
  EXPECT_EQ(*FormDecoder::decode(""), json::object());
  // Empty pairs and a pair with an empty key are dropped, and broken escapes are kept as written.
  EXPECT_EQ(*FormDecoder::decode("&&=x&a=%zz%4"), json({{"a", "%zz%4"}}));
}

TEST(FormDecoder, RefusesKeysNestedTooDeeply) {
  std::string key = "a";
  // This builds a key of exactly kMaxDepth levels: "a" plus kMaxDepth - 1 copies of "[b]".
  for (size_t i = 1; i < FormDecoder::kMaxDepth; ++i)
    key += "[b]";
  EXPECT_TRUE(FormDecoder::decode(key + "=1"));
  // One level more fails the whole decode, even after a good pair.
  EXPECT_FALSE(FormDecoder::decode("x=1&" + key + "[b]=1"));
  std::string deep = "a";
  for (int i = 0; i < 5000; ++i)
    deep += "[]";
  EXPECT_FALSE(FormDecoder::decode(deep + "=1"));
}

}  // namespace
}  // namespace quorbly::devserver
