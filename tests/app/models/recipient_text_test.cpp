/*
 * Checks that RecipientText::split cuts typed recipient text into one string per recipient, with a
 * parameterised table in which each SplitCase pairs an input with the expected list. Commas,
 * semicolons, blanks and line breaks separate entries, but words before an angle-bracket address
 * or inside quotes stay with it. Empty pieces are dropped, and text without a valid address is
 * kept as typed.
 */
#include "app/models/recipient_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbly {
namespace {

// One row of the table; name is a label only and takes no part in the check.
struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> recipients;
};

// gtest calls this to print a parameter, so a failure message shows the row's label instead of a
// byte dump of the struct.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.name;
}

class RecipientTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RecipientTextTest, CutsOneTextPerRecipient) {
  EXPECT_EQ(RecipientText::split(GetParam().text), GetParam().recipients);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecipientTextTest,
    ::testing::Values(
        SplitCase{"one_address", "a@x.org", {"a@x.org"}},
        SplitCase{"commas_and_semicolons",
                  "a@x.org, Bob <b@y.org>; c@z.org",
                  {"a@x.org", "Bob <b@y.org>", "c@z.org"}},
        SplitCase{"blanks_between_addresses",
                  "a@x.org  b@y.org\tc@z.org",
                  {"a@x.org", "b@y.org", "c@z.org"}},
        SplitCase{"line_breaks", "a@x.org\nb@y.org\r\nc@z.org", {"a@x.org", "b@y.org", "c@z.org"}},
        SplitCase{"name_of_several_words",
                  "Bob van Builder <b@y.org> c@z.org",
                  {"Bob van Builder <b@y.org>", "c@z.org"}},
        SplitCase{"quoted_name_with_a_comma",
                  "\"Builder, Bob\" <b@y.org>, c@z.org",
                  {"\"Builder, Bob\" <b@y.org>", "c@z.org"}},
        SplitCase{"text_without_address_kept", "Bob, a@x.org", {"Bob", "a@x.org"}},
        SplitCase{
            "words_after_the_last_address", "a@x.org Bob Builder", {"a@x.org", "Bob Builder"}},
        SplitCase{"empty_pieces_dropped", " , ;; \n ", {}},
        SplitCase{"invalid_address_kept_as_typed", "bob@, a@x.org", {"bob@", "a@x.org"}}));

}  // namespace
}  // namespace quorbly
