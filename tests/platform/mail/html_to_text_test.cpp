/*
 * Checks the HTML-to-plain-text converter against a table of named cases. The cases cover
 * whitespace, block and line-break layout, dropped head, script and style content, entities, links
 * and images, lists, tables, preformatted text and broken markup. Two further tests feed deeply
 * nested tags. The generator lambda turns each case's name into its test name, and PrintTo shows
 * the name in failure output.
 */
#include "platform/mail/html_to_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::mail {
namespace {

struct Case {
  std::string name;
  std::string html;
  std::string text;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class HtmlToTextCases : public ::testing::TestWithParam<Case> {};

// Paragraphs are set apart by a blank line, while divs, list items and table rows end in one
// newline. A link's address follows its text in angle brackets unless the text already shows it or
// the link is a mailto link; a javascript: link keeps only its text. An image inside a link gives
// its alt text, or nothing. Input is read as UTF-8 even when a meta tag names another charset.
TEST_P(HtmlToTextCases, Converts) {
  EXPECT_EQ(HtmlToText::convert(GetParam().html), GetParam().text);
}

// Generated test names may hold only letters, digits and underscores, which is why the case names
// are written in CamelCase.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToTextCases,
    ::testing::Values(
        Case{"Empty", "", ""}, Case{"PlainText", "just text", "just text"},
        Case{"BlanksCollapse", "<p>  one\n\t two   three </p>", "one two three"},
        Case{"ParagraphsAreApart", "<p>First</p><p>Second</p>", "First\n\nSecond"},
        Case{"DivsAreLines", "<div>a</div><div>b</div>", "a\nb"},
        Case{"BreaksAreLines", "one<br>two<br/><br>three", "one\ntwo\n\nthree"},
        Case{"HeadScriptStyleLeftOut",
             "<html><head><title>T</title><style>p{color:red}</style></head>"
             "<body><script>var x = 1;</script><p>Visible</p></body></html>",
             "Visible"},
        Case{"EntitiesDecoded", "<p>Tom &amp; Jerry &lt;3 &eacute;t&eacute; &#x263A;</p>",
             "Tom & Jerry <3 \xC3\xA9t\xC3\xA9 \xE2\x98\xBA"},
        Case{"Utf8Kept", "<p>Gr\xC3\xBC\xC3\x9F\x65 \xE6\x97\xA5\xE6\x9C\xAC</p>",
             "Gr\xC3\xBC\xC3\x9F\x65 \xE6\x97\xA5\xE6\x9C\xAC"},
        Case{"MetaCharsetIgnored",
             "<html><head><meta charset=\"iso-8859-1\"></head><body>\xC3\xA9</body></html>",
             "\xC3\xA9"},
        Case{"LinkAddressFollowsText",
             "<p>Watch <a href=\"https://example.com/s/1\">my screencast</a> now</p>",
             "Watch my screencast <https://example.com/s/1> now"},
        Case{"LinkShowingItsAddressNotRepeated",
             "<a href=\"https://example.com/s/1\">https://example.com/s/1</a>",
             "https://example.com/s/1"},
        Case{"ImageLinkGivesAltAndAddress",
             "<a href=\"https://example.com/s/1\"><img src=\"t.png\" alt=\"Thumbnail\"></a>",
             "Thumbnail <https://example.com/s/1>"},
        Case{"ImageOnlyLinkGivesAddress",
             "<a href=\"https://example.com/s/1\"><img src=\"t.png\"></a>",
             "https://example.com/s/1"},
        Case{"MailtoShowsTheAddressOnce", "<a href=\"mailto:ann@example.com\">ann@example.com</a>",
             "ann@example.com"},
        Case{"OtherSchemesNotShown", "<a href=\"javascript:alert(1)\">click</a>", "click"},
        Case{"ListItems", "<ul><li>one</li><li>two</li></ul><p>after</p>", "- one\n- two\n\nafter"},
        Case{"TableCellsApartRowsOnLines",
             "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
             "a b\nc d"},
        Case{"PreformattedKept", "<pre>line 1\n  indented</pre>", "line 1\n  indented"},
        Case{"BrokenMarkupRecovered", "<p>open <b>bold <i>both</p><div>next",
             "open bold both\n\nnext"},
        Case{"DotLinesKept", "<p>.</p><p>..x</p>", ".\n\n..x"}),
    [](const ::testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

// Two hundred unclosed spans must still give back only their text.
TEST(HtmlToText, DeepNestingIsWalkedWithoutRecursion) {
  std::string html;
  for (int i = 0; i < 200; ++i)
    html += "<span>";
  html += "deep";
  EXPECT_EQ(HtmlToText::convert(html), "deep");
}

TEST(HtmlToText, AbsurdNestingEndsCleanly) {
  // The leading paragraph is parsed long before the depth limit, so its text must survive.
  std::string html = "<p>top</p>";
  for (int i = 0; i < 100000; ++i)
    html += "<div>";
  html += "too deep";
  // The parser gives up past its depth limit; what it parsed so far is kept.
  EXPECT_TRUE(HtmlToText::convert(html).starts_with("top"));
}

}  // namespace
}  // namespace platform::mail
