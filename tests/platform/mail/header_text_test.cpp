/*
 * Tests the helpers that turn user text into header content: finding line breaks, writing
 * unstructured text plainly or as UTF-8 base64 encoded words, quoting or encoding display-name
 * phrases, pairing a name with an address, and checking addresses. Table cases run through
 * value-parameterized suites whose PrintTo overloads show only the input in failure output. The
 * long-text test splits the result on spaces and decodes each encoded word with a small OpenSSL
 * base64 helper. This shows that every word fits, that no character is cut and that the pieces
 * rejoin to the input.
 */
#include "platform/mail/header_text.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace platform::mail {
namespace {

TEST(HeaderText, LineBreaksAreFound) {
  EXPECT_FALSE(HeaderText::has_line_break("Hello, world"));
  EXPECT_FALSE(HeaderText::has_line_break("tab\there"));
  EXPECT_TRUE(HeaderText::has_line_break("Hi\r\nBcc: eve@example.com"));
  EXPECT_TRUE(HeaderText::has_line_break("Hi\nBcc: eve@example.com"));
  EXPECT_TRUE(HeaderText::has_line_break("Hi\rBcc: eve@example.com"));
  // The explicit length keeps the embedded NUL; built from the literal alone, the string would
  // stop before it. A NUL counts as a line break here.
  EXPECT_TRUE(HeaderText::has_line_break(std::string("Hi\0there", 8)));
}

struct EncodingCase {
  std::string text;
  std::string expected;
};

void PrintTo(const EncodingCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.text);
}

class UnstructuredText : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(UnstructuredText, IsPlainOnlyWhenFoldingKeepsIt) {
  EXPECT_EQ(HeaderText::unstructured(GetParam().text), GetParam().expected);
}

// Text stays unchanged only when it is ASCII words joined by single spaces, with no leading,
// trailing or tab blanks; quotes and parentheses are fine because the text is unstructured.
// Everything else becomes one encoded word, including text that already has the shape of an
// encoded word.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnstructuredText,
    ::testing::Values(EncodingCase{"", ""},
                      EncodingCase{"Watch my screencast", "Watch my screencast"},
                      EncodingCase{"Quotes \"and\" (parens): fine!",
                                   "Quotes \"and\" (parens): fine!"},
                      EncodingCase{"Caf\xC3\xA9", "=?UTF-8?B?Q2Fmw6k=?="},
                      EncodingCase{"two  blanks", "=?UTF-8?B?dHdvICBibGFua3M=?="},
                      EncodingCase{" leading", "=?UTF-8?B?IGxlYWRpbmc=?="},
                      EncodingCase{"trailing ", "=?UTF-8?B?dHJhaWxpbmcg?="},
                      EncodingCase{"tab\there", "=?UTF-8?B?dGFiCWhlcmU=?="},
                      EncodingCase{"=?UTF-8?B?Zm9v?=", "=?UTF-8?B?PT9VVEYtOD9CP1ptOXY/PQ==?="}));

// Returns an empty string when OpenSSL rejects the input. EVP_DecodeBlock writes three bytes for
// every four input characters, padding included, so a buffer the size of the input always has
// room.
std::string decode_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  // Counts the trailing '=' characters: for a 12-character input whose last other character is at
  // index 9, 12 - 9 - 1 = 2.
  std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  out.resize(static_cast<std::size_t>(n) - padding);  // padding decodes as zero bytes
  return out;
}

// The 80 bytes take 108 base64 characters, more than the 63 that fit in a 75-character word beside
// its 12 framing characters, so at least two words are needed; the test expects exactly two.
TEST(HeaderText, LongTextBecomesShortEncodedWordsCutBetweenCharacters) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "\xC3\xA9";  // 80 bytes of two-byte characters
  std::string encoded = HeaderText::unstructured(text);
  std::string decoded;
  int words = 0;
  std::size_t start = 0;
  while (start < encoded.size()) {
    std::size_t end = encoded.find(' ', start);
    if (end == std::string::npos) end = encoded.size();
    std::string word = encoded.substr(start, end - start);
    EXPECT_LE(word.size(), 75u) << word;
    ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
    // Strips the 10-character "=?UTF-8?B?" prefix and the 2-character "?=" suffix.
    std::string chunk = decode_base64(word.substr(10, word.size() - 12));
    // Every character in the input is two bytes long, so an odd chunk means a word ended in the
    // middle of a character.
    EXPECT_EQ(chunk.size() % 2, 0u) << "a character was cut in two";
    decoded += chunk;
    ++words;
    start = end + 1;
  }
  EXPECT_EQ(words, 2);
  EXPECT_EQ(decoded, text);
}

// A 100-character word is encoded while 76 characters still pass plain, so the length at which
// encoding starts lies between the two.
TEST(HeaderText, AVeryLongWordIsEncodedSoFoldingCannotCutIt) {
  std::string word(100, 'x');
  EXPECT_TRUE(HeaderText::unstructured(word).starts_with("=?UTF-8?B?"));
  EXPECT_EQ(HeaderText::unstructured(std::string(76, 'x')), std::string(76, 'x'));
}

// Every phrase is quoted, even plain words and text with '@', ',' or angle brackets. A quote or
// backslash inside gets a backslash before it, and non-ASCII text becomes an encoded word without
// quotes.
TEST(HeaderText, PhrasesAreQuotedOrEncoded) {
  EXPECT_EQ(HeaderText::phrase("Ann Smith"), "\"Ann Smith\"");
  EXPECT_EQ(HeaderText::phrase("ann@example.com"), "\"ann@example.com\"");
  EXPECT_EQ(HeaderText::phrase("Smith, Ann <boss>"), "\"Smith, Ann <boss>\"");
  EXPECT_EQ(HeaderText::phrase("say \"hi\" \\o/"), "\"say \\\"hi\\\" \\\\o/\"");
  EXPECT_EQ(HeaderText::phrase("J\xC3\xBCrgen"), "=?UTF-8?B?SsO8cmdlbg==?=");
}

// An empty display name yields the bare address with no angle brackets.
TEST(HeaderText, MailboxesHaveAnAddressInAngleBracketsOrStandAlone) {
  EXPECT_EQ(HeaderText::mailbox("Ann", "ann@example.com"), "\"Ann\" <ann@example.com>");
  EXPECT_EQ(HeaderText::mailbox("", "ann@example.com"), "ann@example.com");
}

struct AddressCase {
  std::string address;
  bool valid;
};

void PrintTo(const AddressCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.address);
}

class Addresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, AreCheckedBeforeTheyReachACommandOrHeader) {
  EXPECT_EQ(HeaderText::is_valid_address(GetParam().address), GetParam().valid)
      << GetParam().address;
}

// Accepted are dot-atom local parts, including characters such as ' { } | ~ +, and domains with
// hyphens or a single label. Refused are empty or missing parts, leading, trailing or doubled
// dots, a label starting with a hyphen, blanks, brackets, commas, quotes, underscores, non-ASCII
// bytes, line breaks and a 65-character local part.
INSTANTIATE_TEST_SUITE_P(
    Cases, Addresses,
    ::testing::Values(
        AddressCase{"ann@example.com", true}, AddressCase{"Ann.Smith@Example.COM", true},
        AddressCase{"a+tag@mail.example.co.uk", true},
        AddressCase{"o'brien{x}|~@a-b.example", true}, AddressCase{"a@localhost", true},
        AddressCase{"", false}, AddressCase{"ann", false}, AddressCase{"@example.com", false},
        AddressCase{"ann@", false}, AddressCase{"ann@example..com", false},
        AddressCase{".ann@example.com", false}, AddressCase{"ann.@example.com", false},
        AddressCase{"a..b@example.com", false}, AddressCase{"ann@-example.com", false},
        AddressCase{"ann smith@example.com", false}, AddressCase{"ann@example.com>", false},
        AddressCase{"ann@example.com\r\nRCPT TO:<eve@example.com>", false},
        AddressCase{"ann@example.com\nBcc: eve@example.com", false},
        AddressCase{"\"quoted\"@example.com", false},
        AddressCase{"j\xC3\xBCrgen@example.com", false}, AddressCase{"ann@ex_ample.com", false},
        AddressCase{"ann,bob@example.com", false},
        AddressCase{std::string(65, 'a') + "@example.com", false}));

}  // namespace
}  // namespace platform::mail
