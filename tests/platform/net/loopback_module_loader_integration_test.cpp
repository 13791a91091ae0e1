/*
 * Integration tests for LoopbackModuleLoader, which takes a list of places to find its module and
 * hands out redirect listeners. With an unusable module, the listener is still made but start()
 * fails and reports the reason. With the built module, the listener serves on a loopback port:
 * each browser redirect's query pairs go to the handler, and the handler's string comes back as
 * the page.
 */
#include "platform/net/loopback_module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/fake_browser.h"
#include "tests/support/unusable_modules.h"

namespace platform::net {
namespace {

namespace fs = std::filesystem;

// A module that cannot be loaded gives listeners that fail to start with the reason, which the
// sign-in then reports.
TEST(LoopbackModuleLoaderTest, WithoutAUsableModuleAListenerFailsToStartWithTheReason) {
  const fs::path folder = quorbly::test_support::make_temp_dir("loopback-module-broken");
  for (const auto& unusable : quorbly::test_support::unusable_modules(
           folder, LoopbackModuleLoader::kFileName, LoopbackModuleLoader::kEntryName)) {
    SCOPED_TRACE(unusable.name);
    // Each case gives the loader only the one unusable place.
    LoopbackModuleLoader loader({unusable.place});
    auto listener = loader.make_redirect_listener("/", [](const RedirectListener::Query&) {
      ADD_FAILURE() << "a listener that never started was asked";
      return std::string();
    });
    // The failure appears at start(), not when the listener is made.
    ASSERT_NE(listener, nullptr);
    std::string error;
    EXPECT_FALSE(listener->start(&error));
    EXPECT_NE(error.find(unusable.reason), std::string::npos) << error;
    EXPECT_EQ(listener->redirect_uri(), "");
  }
}

// The module as the application loads it: its listener takes the browser's redirect.
TEST(LoopbackModuleLoaderTest, TheLoadedModulesListenerTakesTheRedirect) {
  const fs::path folder = quorbly::test_support::make_temp_dir("loopback-module");
  LoopbackModuleLoader loader({folder / LoopbackModuleLoader::kFileName, QUORBLY_MODULE_FILE});
  // The handler may run on a thread other than the test's, so taken is written and read under this
  // mutex.
  std::mutex mutex;
  RedirectListener::Query taken;
  auto listener = loader.make_redirect_listener("/", [&](const RedirectListener::Query& query) {
    std::lock_guard lock(mutex);
    taken = query;
    return std::string("<p>Signed in</p>");
  });
  std::string error;
  ASSERT_TRUE(listener->start(&error)) << error;
  // The redirect URI is only known after start(), built from the port the listener bound.
  EXPECT_EQ(listener->redirect_uri(), "http://127.0.0.1:" + std::to_string(listener->port()) + "/");

  std::string page;
  auto [status, location] = quorbly::test_support::FakeBrowser::fetch(
      listener->redirect_uri() + "?code=abc&state=xyz", &page);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(page, "<p>Signed in</p>");
  listener->stop();
  std::lock_guard lock(mutex);
  // The query arrives split into key/value pairs in their original order.
  EXPECT_EQ(taken, (RedirectListener::Query{{"code", "abc"}, {"state", "xyz"}}));
}

}  // namespace
}  // namespace platform::net
