#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/pasteboard.h"
#include "platform/core/url_opener.h"
#include "tests/support/log_capture.h"

namespace platform::core {
namespace {

// The application installs the desktop's pasteboard and browser opener; until it has, a copy or
// an opened address fails and is logged instead of vanishing into a stand-in.
TEST(MissingServices, APasteboardWriteFailsAndIsLogged) {
  quorbly::test_support::LogCapture log;
  Pasteboard::set_general(nullptr);
  EXPECT_FALSE(Pasteboard::general().set_string("https://example.test/s/1"));
  EXPECT_TRUE(Pasteboard::general().items().empty());
  EXPECT_EQ(log.logs(), std::vector<std::string>{"No pasteboard is installed; nothing was copied"});
}

TEST(MissingServices, AnAddressDoesNotOpenAndIsLogged) {
  quorbly::test_support::LogCapture log;
  UrlOpener::set_shared(nullptr);
  EXPECT_FALSE(UrlOpener::shared().open("https://example.test/help"));
  EXPECT_EQ(log.logs(),
            std::vector<std::string>{"No browser opener is installed; the address was not opened"});
}

}  // namespace
}  // namespace platform::core
