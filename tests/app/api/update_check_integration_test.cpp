/*
 * Integration tests for the update checker, run against a local development server that serves the
 * update feed. SetUp starts the server on a port the system picks and points feed_ at its feed
 * address. check() runs one UpdateChecker for a given running version and pumps the test event
 * loop until its callback has delivered a result. Each test then changes what the server serves,
 * or the feed address itself, and checks the outcome, the feed's fields and the error text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/core/bundle_info.h"
#include "platform/net/update_feed.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tools/devserver/dev_server.h"

namespace quorbly::test_support {
namespace {

using platform::net::UpdateChecker;
using platform::net::UpdateCheckResult;
using UpdateOutcome = UpdateCheckResult::Outcome;

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devserver::DevServerOptions options;
    // Port 0 lets the system choose a free port, so tests build addresses from base_url() and
    // port() instead of a fixed number.
    options.port = 0;
    options.data_dir = make_temp_dir("update-feed");
    options.api_token = "quorblydevtoken0001";
    options.log_requests = false;
    server_ = std::make_unique<devserver::DevServer>(options);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    feed_ = server_->base_url() + "/updates/feed.json";
  }
  void TearDown() override { server_->stop(); }

  UpdateCheckResult check(const std::string& current_version) {
    std::optional<UpdateCheckResult> result;
    UpdateChecker(feed_, current_version).check([&](const UpdateCheckResult& r) { result = r; });
    // EXPECT rather than ASSERT, so a result that never arrives still returns; value_or then gives
    // a default result whose fields fail the caller's checks readably.
    EXPECT_TRUE(loop_.run_until([&] { return result.has_value(); }));
    return result.value_or(UpdateCheckResult{});
  }

  platform::core::TestEventLoop loop_;
  std::unique_ptr<devserver::DevServer> server_;
  std::string feed_;
};

TEST_F(UpdateCheckTest, TheServersFeedIsComparedWithTheRunningVersion) {
  server_->set_update_feed(R"({"version": "2.4.0", "download_url": ")" + server_->base_url() +
                           R"(/download"})");
  struct Case {
    const char* running;
    UpdateOutcome outcome;
  };
  // With the feed at 2.4.0: 2.3.9 is older, so an update is offered; "2.4" counts as equal, so
  // missing parts compare as zero; 2.5.0 is ahead and also counts as up to date.
  for (const Case& c :
       {Case{"2.3.9", UpdateOutcome::newer_version}, Case{"2.4", UpdateOutcome::up_to_date},
        Case{"2.5.0", UpdateOutcome::up_to_date}}) {
    const auto result = check(c.running);
    EXPECT_EQ(result.outcome, c.outcome) << c.running << ": " << result.error;
    // The feed's fields are reported whatever the outcome.
    EXPECT_EQ(result.feed.version, "2.4.0");
    EXPECT_EQ(result.feed.download_url, server_->base_url() + "/download");
  }
}

TEST_F(UpdateCheckTest, TheDefaultFeedNamesTheRunningVersionAndItsPage) {
  // A development build finds no update unless a test or a person offers one.
  const auto result = check(platform::core::BundleInfo::version());
  EXPECT_EQ(result.outcome, UpdateOutcome::up_to_date) << result.error;
  EXPECT_EQ(result.feed.version, platform::core::BundleInfo::version());
  EXPECT_EQ(result.feed.download_url, server_->base_url() + "/download");
}

TEST_F(UpdateCheckTest, AMalformedFeedFailsWithItsReason) {
  server_->set_update_feed(R"({"version": "2.4.0", "download_)");
  const auto result = check("1.0");
  EXPECT_EQ(result.outcome, UpdateOutcome::failed);
  // The feed text stops in the middle of a key, so parsing fails with exactly this reason.
  EXPECT_EQ(result.error, "the feed is not a JSON object");
}

TEST_F(UpdateCheckTest, AMissingFeedAndAPlainHttpFeedElsewhereFail) {
  feed_ = server_->base_url() + "/updates/none.json";
  auto result = check("1.0");
  EXPECT_EQ(result.outcome, UpdateOutcome::failed);
  // The error carries the HTTP status of the missing feed.
  EXPECT_NE(result.error.find("404"), std::string::npos) << result.error;

  // Refused before any lookup: the name would lead to this computer were it ever resolved.
  feed_ = "http://feed.localhost:" + std::to_string(server_->port()) + "/updates/feed.json";
  result = check("1.0");
  EXPECT_EQ(result.outcome, UpdateOutcome::failed);
  EXPECT_EQ(result.error, "the update feed's address is not https");
}

}  // namespace
}  // namespace quorbly::test_support
