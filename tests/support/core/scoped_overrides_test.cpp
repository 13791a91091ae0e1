/*
 * Checks that ScopedEnvironment puts back both a former value and a former absence, and that
 * ScopedService installs a service only inside its scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/url_opener.h"
#include "tests/support/core/memory_url_opener.h"
#include "tests/support/core/scoped_environment.h"
#include "tests/support/core/scoped_service.h"

namespace quorbly::test_support {
namespace {

// Returns none for an unset variable, so absence is told apart from an empty value.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ScopedEnvironment, PutsBackTheValueOrTheAbsenceThatWasThere) {
  ::setenv("QUORBLY_SCOPED_A", "before", 1);
  ::unsetenv("QUORBLY_SCOPED_B");
  {
    // Removing a set variable and setting an unset one covers both ways of restoring.
    ScopedEnvironment a("QUORBLY_SCOPED_A", std::nullopt);
    ScopedEnvironment b("QUORBLY_SCOPED_B", "during");
    EXPECT_EQ(variable("QUORBLY_SCOPED_A"), std::nullopt);
    EXPECT_EQ(variable("QUORBLY_SCOPED_B"), "during");
  }
  EXPECT_EQ(variable("QUORBLY_SCOPED_A"), "before");
  EXPECT_EQ(variable("QUORBLY_SCOPED_B"), std::nullopt);
  ::unsetenv("QUORBLY_SCOPED_A");
}

TEST(ScopedService, InstallsForTheScopeOnly) {
  auto opener = std::make_shared<platform::core::MemoryUrlOpener>();
  {
    ScopedService installed(&platform::core::UrlOpener::set_shared, opener);
    EXPECT_TRUE(platform::core::UrlOpener::shared().open("https://example.test/"));
  }
  // The test expects the shared opener to refuse once the scope ends; the count of one shows the
  // second address never reached the memory opener.
  EXPECT_FALSE(platform::core::UrlOpener::shared().open("https://example.test/again"));
  EXPECT_EQ(opener->opened().size(), 1u);
}

}  // namespace
}  // namespace quorbly::test_support
