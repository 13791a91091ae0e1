/*
 * Checks that when the restore-token callback throws on the preparation thread, prepare answers
 * with kFailed through the event loop and the exception's message is logged.
 */
#include "platform/media/portal_screen_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "tests/support/core/test_event_loop.h"
#include "tests/support/log_capture.h"

namespace platform::media {
namespace {

// The portal is never reached here: the preparing thread fails before it asks.
TEST(PortalScreenSource, AnExceptionWhilePreparingIsLoggedAndAnsweredAsAFailure) {
  core::TestEventLoop loop;
  quorbly::test_support::LogCapture logs;
  PortalScreenSource::Options options;
  // The bus path does not exist, so the test cannot depend on a reachable portal.
  options.bus_address = "unix:path=/nonexistent/quorbly-test-bus";
  options.restore_token = []() -> std::string { throw std::runtime_error("token store broken"); };
  const Screen screen{":0", {0, 0, 64, 48}, 1.0};
  PortalScreenSource source(options, screen, {0, 0, 64, 48}, 30, [] { return std::int64_t{0}; });

  std::optional<Status> answer;
  source.prepare([&](Status status) { answer = status; });
  // The answer is delivered through the loop, so the loop must run until the callback has stored
  // it.
  ASSERT_TRUE(loop.run_until([&] { return answer.has_value(); }));

  EXPECT_FALSE(*answer);
  EXPECT_EQ(answer->error, PortalScreenCast::kFailed);
  EXPECT_THAT(logs.logs(), ::testing::Contains("Uncaught exception on the screen preparation "
                                               "thread: token store broken"));
}

}  // namespace
}  // namespace platform::media
