#include "app/lib/done_reporter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/lib/chunk_upload_client.h"
#include "app/models/screencast.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "tests/app/controllers/controller_fakes.h"
#include "tests/support/core/test_event_loop.h"

namespace quorbly::test_support {
namespace {

// A host whose watcher learns, when asked to look again, what the test says it will find.
class WatchedHost final : public ChunkUploadClient {
 public:
  static constexpr const char* kChanged = "TestDoneReporterReachabilityChanged";

  void upload_video_chunk(const std::shared_ptr<VideoChunk>&, Progress, Completion) override {}
  bool is_reachable() override { return reachable; }
  void check_reachability(std::function<void()> then) override {
    ++checks;
    platform::core::DispatchQueue::main().async([this, then = std::move(then)] {
      if (reachable != found_when_checked) {
        reachable = found_when_checked;
        platform::core::post(kChanged);
      }
      then();
    });
  }
  std::string reachability_changed_notification() const override { return kChanged; }

  bool reachable = true;
  bool found_when_checked = true;
  int checks = 0;
};

// A report that fails has the host looked at again before the reporter decides: a host found
// gone is waited for, whatever the watcher said before the failure.
TEST(DoneReporterTest, AFailedReportHasTheHostLookedAtBeforeItIsSentAgain) {
  const struct {
    const char* what;
    bool found_when_checked;
    size_t reports_before_a_change;
  } cases[] = {
      {"the host still reachable: sent again after the delay", true, 2},
      {"the host gone: sent again once it is back", false, 1},
  };
  for (const auto& c : cases) {
    platform::core::TestEventLoop loop;
    auto web = std::make_shared<FakeRecordingClient>();
    web->done_answers = {DoneReportOutcome::failed};
    auto host = std::make_shared<WatchedHost>();
    host->found_when_checked = c.found_when_checked;
    std::optional<DoneReportOutcome> outcome;
    auto screencast = Screencast::from_json({{"id", "rec1"}});
    DoneReporter::make(screencast, web, host, [&](DoneReportOutcome o) { outcome = o; })->report();

    loop.run_until_idle();
    loop.advance(std::chrono::minutes(5));
    EXPECT_EQ(host->checks, 1) << c.what;
    EXPECT_EQ(web->completed.size(), c.reports_before_a_change) << c.what;

    host->reachable = true;
    platform::core::post(WatchedHost::kChanged);
    loop.run_until_idle();
    EXPECT_EQ(web->completed.size(), 2u) << c.what;
    EXPECT_EQ(outcome, DoneReportOutcome::acknowledged) << c.what;
  }
}

// An outage during a back-off: the report goes as soon as the host is back, not when the delay
// it was waiting out ends.
TEST(DoneReporterTest, AHostComingBackDuringTheDelaySendsTheReportAtOnce) {
  platform::core::TestEventLoop loop;
  auto web = std::make_shared<FakeRecordingClient>();
  web->done_answers = {DoneReportOutcome::failed, DoneReportOutcome::failed};
  auto host = std::make_shared<WatchedHost>();
  std::optional<DoneReportOutcome> outcome;
  auto screencast = Screencast::from_json({{"id", "rec1"}});
  DoneReporter::make(screencast, web, host, [&](DoneReportOutcome o) { outcome = o; })->report();
  loop.run_until_idle();
  ASSERT_EQ(web->completed.size(), 2u) << "the second attempt goes at once, the third waits";

  auto change = [&](bool reachable) {
    host->reachable = reachable;
    host->found_when_checked = reachable;
    platform::core::post(WatchedHost::kChanged);
    loop.run_until_idle();
  };
  change(false);
  loop.advance(std::chrono::seconds(5));  // of the 10 s delay
  EXPECT_EQ(web->completed.size(), 2u) << "nothing is sent while the host is away";
  change(true);
  EXPECT_EQ(web->completed.size(), 3u) << "sent without waiting out the delay";
  EXPECT_EQ(outcome, DoneReportOutcome::acknowledged);
}

}  // namespace
}  // namespace quorbly::test_support
