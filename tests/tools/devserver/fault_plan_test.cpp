/*
 * Tests for the dev server's fault plan. They cover glob matching of request paths, how queued
 * faults are matched by method and path and used up, and how a fault and its duration are read
 * from JSON. Each test builds its inputs by hand and checks either the static helpers or one plan.
 */
#include "tools/devserver/fault_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quorbly::devserver {
namespace {

TEST(FaultPlan, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*", "/api/screencasts", true},
      {"/api/screencasts", "/api/screencasts", true},
      {"/api/screencasts", "/api/screencasts/1", false},
      {"/api/screencasts/*", "/api/screencasts/1", true},
      {"/api/screencasts/*/video_chunks.json", "/api/screencasts/12/video_chunks.json", true},
      {"/api/screencasts/*/video_chunks.json", "/api/screencasts/12/done_recording", false},
      {"*/done_recording", "/api/screencasts/3/done_recording", true},
      {"/a*b*c", "/axxbyyc", true},
      {"/a*b*c", "/axxbyy", false},
  };
  for (const auto& c : cases) {
    // The pattern and text are printed so that a failing case names itself.
    EXPECT_EQ(FaultPlan::glob_matches(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
}

TEST(FaultPlan, FaultsAreUsedUpInOrderAndByMethod) {
  FaultPlan plan;
  Fault twice;
  twice.kind = Fault::Kind::status_500;
  twice.method = "GET";
  twice.path = "/api/screencasts";
  twice.count = 2;
  plan.add(twice);
  Fault forever;
  forever.kind = Fault::Kind::not_json;
  forever.count = -1;
  plan.add(forever);

  // The POST skips the GET-only fault and falls to the catch-all, so faults are tried in the order
  // they were added and must match the method.
  EXPECT_EQ(plan.take("POST", "/api/screencasts")->kind, Fault::Kind::not_json);
  EXPECT_EQ(plan.take("GET", "/api/screencasts")->kind, Fault::Kind::status_500);
  EXPECT_EQ(plan.take("GET", "/api/screencasts")->kind, Fault::Kind::status_500);
  // After two takes the counted fault is spent, and the one with count -1 answers from then on
  // without being used up.
  EXPECT_EQ(plan.take("GET", "/api/screencasts")->kind, Fault::Kind::not_json);
  plan.clear();
  // After clear, take gives an empty result.
  EXPECT_FALSE(plan.take("GET", "/api/screencasts"));
}

TEST(FaultPlan, ReadsFaultsFromJson) {
  std::string error;
  auto fault = Fault::from_json(
      {{"kind", "delay"}, {"method", "POST"}, {"path", "/api/*"}, {"count", 3}, {"ms", 250}},
      &error);
  ASSERT_TRUE(fault) << error;
  EXPECT_EQ(fault->kind, Fault::Kind::delay);
  EXPECT_EQ(fault->method, "POST");
  EXPECT_EQ(fault->path, "/api/*");
  EXPECT_EQ(fault->count, 3);
  // The "ms" field becomes the fault's duration in milliseconds.
  EXPECT_EQ(fault->duration.count(), 250);
  EXPECT_FALSE(Fault::from_json({{"kind", "explode"}}, &error));
  EXPECT_EQ(error, "unknown fault kind: explode");
  // Input that is not an object is refused as well.
  EXPECT_FALSE(Fault::from_json("x", &error));
}

TEST(FaultPlan, DurationsStayWithinADay) {
  struct Case {
    nlohmann::json ms;
    bool taken;
  };
  // The accepted range is 0 to 86'400'000 inclusive. A negative, larger, fractional or string
  // value is refused with the same message.
  const Case cases[] = {
      {0, true},
      {86'400'000, true},
      {86'400'001, false},
      {-1, false},
      {std::numeric_limits<std::int64_t>::max(), false},
      {std::numeric_limits<std::uint64_t>::max(), false},
      {1.5, false},
      {"10", false},
  };
  for (const auto& c : cases) {
    // The duration starts at -7, so a successful call must overwrite it.
    std::chrono::milliseconds duration{-7};
    std::string error;
    EXPECT_EQ(Fault::duration_from_json(c.ms, &duration, &error), c.taken) << c.ms;
    if (c.taken) {
      EXPECT_EQ(duration.count(), c.ms.get<long long>());
    } else {
      EXPECT_EQ(error, "ms is a whole number of milliseconds from 0 to 86400000") << c.ms;
    }
    // A whole fault built with the same "ms" is accepted or refused just as the duration alone is.
    EXPECT_EQ(Fault::from_json({{"kind", "refuse"}, {"ms", c.ms}}, &error).has_value(), c.taken)
        << c.ms;
  }
}

}  // namespace
}  // namespace quorbly::devserver
