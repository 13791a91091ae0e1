/*
 * Checks that parse_json refuses text nested deeper than a depth limit and marks it discarded, the
 * same as malformed text. The limit is kMaxJsonDepth unless a second argument chooses one. A
 * parameterized table covers the default limit, and two plain tests cover chosen limits and
 * brackets inside strings. Each accepted value is copied, because a copy recurses once per level.
 */
#include "platform/core/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::core {
namespace {

// Builds arrays exactly `levels` deep; for example, nested_arrays(3) is "[[[1]]]".
std::string nested_arrays(int levels) {
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// Builds objects exactly `levels` deep; for example, nested_objects(2) is {"a":{"a":1}}.
std::string nested_objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i)
    text += "{\"a\":";
  return text + "1" + std::string(levels, '}');
}

struct DepthCase {
  const char* name;
  std::string text;
  bool accepted;
};

// gtest finds this overload, so a failing case prints its name instead of a text that may run to
// 100000 brackets.
void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.name;
}

class JsonDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(JsonDepth, RefusesTextsNestedTooDeep) {
  const auto& c = GetParam();
  const auto parsed = parse_json(c.text);
  EXPECT_EQ(!parsed.is_discarded(), c.accepted);
  if (c.accepted) {
    const auto copy = parsed;  // what crashed on a deep value: a copy recurses per level
    EXPECT_EQ(copy, parsed);
  }
}

// The mixed case wraps kMaxJsonDepth arrays in one object, which makes it one level past the
// limit. The unclosed case must be refused even though it never ends.
const DepthCase kDepthCases[] = {
    {"scalar", "7", true},
    {"flat_object", R"({"name":"Ann","ids":[1,2]})", true},
    {"arrays_at_the_limit", nested_arrays(kMaxJsonDepth), true},
    {"arrays_one_past_the_limit", nested_arrays(kMaxJsonDepth + 1), false},
    {"objects_at_the_limit", nested_objects(kMaxJsonDepth), true},
    {"objects_one_past_the_limit", nested_objects(kMaxJsonDepth + 1), false},
    {"mixed_one_past_the_limit", "{\"name\":" + nested_arrays(kMaxJsonDepth) + "}", false},
    {"deep_name_in_a_user", "{\"user_id\":1,\"name\":" + nested_arrays(100000) + "}", false},
    {"deep_and_unclosed", std::string(100000, '['), false},
    {"invalid", "{\"a\":", false},
    {"trailing_text", "{} x", false},
};

INSTANTIATE_TEST_SUITE_P(Table, JsonDepth, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With a limit of 2, [[1]] is two levels deep and passes, while [[[1]]] is three and is refused.
TEST(JsonDepth, TheLimitCanBeChosen) {
  EXPECT_FALSE(parse_json("[[1]]", 2).is_discarded());
  EXPECT_TRUE(parse_json("[[[1]]]", 2).is_discarded());
}

TEST(JsonDepth, CountsNestingOutsideStringsOnly) {
  struct Case {
    std::string text;
    int max_depth;
    bool accepted;
  };
  // The first text nests an object, an array and an object, so it is three deep. In the
  // escaped-backslash case the string ends at the next quote, so [[1]] inside the outer array
  // reaches depth 3.
  const Case cases[] = {
      {R"({"a":[1,{"b":2}]})", 3, true},
      {R"({"a":[1,{"b":2}]})", 2, false},
      {R"("[[[[{{{{")", 0, true},      // brackets inside a string do not nest
      {R"(["\"[[[", 1])", 1, true},    // nor after an escaped quote
      {R"(["\\", [[1]]])", 2, false},  // an escaped backslash ends before the quote
      {std::string(5000, '[') + std::string(5000, ']'), 32, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!parse_json(c.text, c.max_depth).is_discarded(), c.accepted) << c.text;
  }
}

}  // namespace
}  // namespace platform::core
