/*
 * Checks that quoted wraps text in double quotes and escapes quotes, backslashes, newlines, tabs
 * and control bytes (as \x01), while leaving % signs and UTF-8 letters untouched. Also checks that
 * system_log hands its text to the sink exactly as given.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/log.h"

namespace platform::core {
namespace {

TEST(Log, QuotedFormEscapesSoOneTraceIsOneLine) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Will try to auto-login with Google", "\"Will try to auto-login with Google\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\nb\tc\\", "\"a\\nb\\tc\\\\\""},
      {std::string("\x01", 1), "\"\\x01\""},
      {"100% done %s %n", "\"100% done %s %n\""},
      {"Größe", "\"Größe\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::core::quoted(c.text), c.expected) << c.text;
}

TEST(Log, SystemLogTextIsNeverReadAsAFormat) {
  std::string seen;
  // The sink captures the local `seen` by reference, so the test clears it before returning.
  set_system_log_sink([&](const std::string& text) { seen = text; });
  system_log("upload 100% %s%s%n failed");
  set_system_log_sink(nullptr);
  EXPECT_EQ(seen, "upload 100% %s%s%n failed");
}

}  // namespace
}  // namespace platform::core
