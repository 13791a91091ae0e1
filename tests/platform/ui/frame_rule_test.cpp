/*
 * Tests FrameRule. calculate turns one component into points: "P%" plus an optional signed offset
 * taken of a base length, a number written as text, or a plain number. resolve applies this to a
 * Frame made of an origin pair and a size pair. X and width are taken against the superview's
 * width, and y and height against its height. A component it cannot use leaves no rect and sets an
 * error. leading_number reads a number prefix.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/ui/frame_rule.h"

namespace platform::ui {
namespace {

struct ComponentCase {
  FrameComponent component;
  // The superview length a percent is taken of. nullopt means there is no superview.
  std::optional<double> base;
  // nullopt means the component cannot be resolved.
  std::optional<double> expected;
};

void PrintTo(const ComponentCase& c, std::ostream* os) {
  *os << c.component.describe() << " of " << (c.base ? std::to_string(*c.base) : "nothing");
}

class FrameRuleComponent : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(FrameRuleComponent, GivesTheExpectedPoints) {
  const ComponentCase& c = GetParam();
  std::optional<double> result = FrameRule::calculate(c.component, c.base);
  // The expected value and the result must agree on whether a value exists at all before the
  // values are compared.
  ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.component.describe();
  if (c.expected) {
    EXPECT_DOUBLE_EQ(*result, *c.expected) << c.component.describe();
  }
}

// Worked example: "50%-123" of 330 is 165 - 123 = 42. "50%-5" of 57 is 28.5 - 5 = 23.5. "abc%"
// reads its percent as 0, so "%-10" gives 0 - 10 = -10.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameRuleComponent,
    ::testing::Values(
        ComponentCase{"50%", 200.0, 100.0},                   // half of 200
        ComponentCase{"33%-40", 330.0, 330.0 * 0.33 - 40.0},  // 68.9, not rounded
        ComponentCase{"100%-57", 500.0, 443.0},               // a 57-point band at the top
        ComponentCase{"100%", 400.0, 400.0},                  // the whole height
        ComponentCase{"50%-123", 330.0, 42.0}, ComponentCase{"100%-32", 330.0, 298.0},
        ComponentCase{"89%", 330.0, 330.0 * 0.89}, ComponentCase{"50%-5", 57.0, 23.5},
        ComponentCase{"50%+5", 200.0, 105.0},
        ComponentCase{"50% - 20", 200.0, 80.0},  // blanks in the offset are dropped
        ComponentCase{" 25.5%", 200.0, 51.0},
        ComponentCase{"abc%", 200.0, 0.0},  // nothing numeric reads as 0
        ComponentCase{"%-10", 200.0, -10.0},
        ComponentCase{"9", std::nullopt, 9.0},  // a number written as text
        ComponentCase{" 12.5 ", std::nullopt, 12.5},
        ComponentCase{FrameComponent(7.25), std::nullopt, 7.25},  // plain numbers unchanged
        ComponentCase{FrameComponent(-3), 100.0, -3.0},
        ComponentCase{"abc", 200.0, std::nullopt},          // neither a number nor a percent
        ComponentCase{"50%", std::nullopt, std::nullopt}),  // a percent needs a superview
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

TEST(FrameRule, ThirtyThreePercentLessFortyOf330Is68Point9) {
  // 330 × 0.33 is not exact in binary floating point, so 108.9 - 40 is checked to within 1e-9
  // instead of exactly.
  EXPECT_NEAR(*FrameRule::calculate("33%-40", 330.0), 68.9, 1e-9);
}

TEST(FrameRule, PairOfPairsTakesWidthForXAndHeightForY) {
  // Worked example: x is 50% of width 330 less 123, which is 42. y is 100% of height 500 less 57,
  // which is 443. Width is 100% of 330. Height stays 57.
  auto result = FrameRule::resolve(Frame{{"50%-123", "100%-57"}, {"100%", 57}}, Size{330, 500});
  ASSERT_TRUE(result.rect);
  EXPECT_EQ(*result.rect, (Rect{42, 443, 330, 57}));
}

TEST(FrameRule, RectangleWithPlainNumbersIsThatRectangle) {
  auto result = FrameRule::resolve(Frame::rect(75, 20, 50, 20), Size{200, 200});
  ASSERT_TRUE(result.rect);
  EXPECT_EQ(*result.rect, (Rect{75, 20, 50, 20}));
  // With no percent component, a missing superview is no obstacle, and the text "9" still reads as
  // 9.
  auto without_superview = FrameRule::resolve(Frame::rect(1.5, "9", 3, 4), std::nullopt);
  ASSERT_TRUE(without_superview.rect);
  EXPECT_EQ(*without_superview.rect, (Rect{1.5, 9, 3, 4}));
}

TEST(FrameRule, ExplainsAComponentItCannotUse) {
  // A percent with no superview fails with an error that mentions the superview.
  auto percent = FrameRule::resolve(Frame{{0, "50%"}, {10, 10}}, std::nullopt);
  EXPECT_FALSE(percent.rect);
  EXPECT_NE(percent.error.find("superview"), std::string::npos);
  // A component that is neither a number nor a percent fails with an error that quotes the
  // component's text.
  auto text = FrameRule::resolve(Frame{{"left", 0}, {10, 10}}, Size{10, 10});
  EXPECT_FALSE(text.rect);
  EXPECT_NE(text.error.find("\"left\""), std::string::npos);
}

// leading_number reads the longest numeric prefix. "1e2px" gives 100, an incomplete exponent in
// "3e" is dropped, and text with no leading digits gives 0.
TEST(FrameRule, LeadingNumberReadsLikeAPrefix) {
  EXPECT_DOUBLE_EQ(FrameRule::leading_number("12abc"), 12.0);
  EXPECT_DOUBLE_EQ(FrameRule::leading_number("-20"), -20.0);
  EXPECT_DOUBLE_EQ(FrameRule::leading_number("+5"), 5.0);
  EXPECT_DOUBLE_EQ(FrameRule::leading_number(""), 0.0);
  EXPECT_DOUBLE_EQ(FrameRule::leading_number("x1"), 0.0);
  EXPECT_DOUBLE_EQ(FrameRule::leading_number("1e2px"), 100.0);
  EXPECT_DOUBLE_EQ(FrameRule::leading_number("3e"), 3.0);
  EXPECT_DOUBLE_EQ(FrameRule::leading_number(".5"), 0.5);
}

}  // namespace
}  // namespace platform::ui
