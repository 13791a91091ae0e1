/*
 * Tests Reachability against a real TCP listener on a loopback port, closing or reopening it to
 * make the host go away or come back. Network-change events come from ReportedChanges, which the
 * test fires from a worker thread. Time moves on a virtual TestEventLoop, so the 5-second interval
 * and the settle delay fire only when the test advances it. Each change is seen both through the
 * reachable/unreachable blocks, recorded with the queue they ran on, and through
 * kReachabilityChangedNotification on the main loop. The tests check that timers run only while
 * the host is unreachable or while a burst of changes settles.
 */
#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/notification_center.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"

namespace platform::net {
namespace {

// A TCP listener on a fixed loopback port that can be closed and opened again.
class Listener {
 public:
  // Opens at once; SetUp does not check the result, but reopening later is asserted.
  explicit Listener(int port) : port_(port) { open(); }
  ~Listener() { close(); }
  bool open() {
    // SO_REUSEADDR lets the same port be bound again right after close, while connections from
    // earlier probes may still linger.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    return ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(fd_, 16) == 0;
  }
  // Safe to call twice, since fd_ is reset to -1.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int port_;
  int fd_ = -1;
};

// Network changes reported by the test.
class ReportedChanges final : public NetworkChangeSource {
 public:
  // Guarded by the mutex because report runs the handler on another thread.
  void start(Handler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
  }
  // As the system's source does: from a thread of its own.
  void report() {
    // Joined at once, so the handler has run before report returns.
    std::thread([this] {
      std::lock_guard lock(mutex_);
      if (handler_) handler_();
    }).join();
  }

 private:
  std::mutex mutex_;
  Handler handler_;
};

class ReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = quorbly::test_support::free_tcp_port();
    listener_ = std::make_unique<Listener>(port_);
    auto changes = std::make_unique<ReportedChanges>();
    // A raw pointer kept after ownership moves into the watcher; it stays valid while watcher_
    // lives.
    changes_ = changes.get();
    watcher_ = Reachability::with_host("127.0.0.1", port_, std::move(changes));
    // Five seconds, matching the steps the tests advance the loop by.
    watcher_->set_interval(core::seconds(5));
    watcher_->set_reachable_block([this](Reachability& w) { record(w, "reachable"); });
    watcher_->set_unreachable_block([this](Reachability& w) { record(w, "unreachable"); });
    observer_ =
        core::observe(kReachabilityChangedNotification, [this](const core::Notification& n) {
          // The notification's object is expected to hold a shared_ptr<Reachability>; any other
          // type would make any_cast throw.
          auto watcher = std::any_cast<std::shared_ptr<Reachability>>(n.object);
          notices_.push_back(watcher->is_reachable());
        });
  }

  // Stopping keeps probes and handlers from running after the fixture is gone.
  void TearDown() override { watcher_->stop_notifier(); }

  void record(Reachability& w, const std::string& what) {
    std::lock_guard lock(mutex_);
    callbacks_.push_back(what);
    // Flags any block that ran off the watcher's own queue.
    if (core::DispatchQueue::current_label() != w.queue().label()) callbacks_off_queue_ = true;
  }

  std::vector<std::string> callbacks() {
    std::lock_guard lock(mutex_);
    return callbacks_;
  }

  bool wait_for_notices(size_t count) {
    return loop_.run_until([&] { return notices_.size() >= count; });
  }

  // Lets a probe that may be under way end and its answer reach the main loop.
  void settle() {
    // An empty sync waits for any probe queued on the watcher's queue, and the idle run then
    // delivers what it posted.
    watcher_->queue().sync([] {});
    loop_.run_until_idle();
  }

  core::TestEventLoop loop_;
  ReportedChanges* changes_ = nullptr;
  int port_ = 0;
  std::unique_ptr<Listener> listener_;
  std::shared_ptr<Reachability> watcher_;
  core::NotificationObserver observer_;
  std::vector<bool> notices_;
  std::mutex mutex_;
  std::vector<std::string> callbacks_;
  bool callbacks_off_queue_ = false;
};

TEST_F(ReachabilityTest, FollowsTheHostAsItStopsAndStarts) {
  EXPECT_TRUE(watcher_->is_reachable());  // until the first probe says otherwise
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));
  EXPECT_TRUE(watcher_->is_reachable());

  listener_->close();
  // check_now probes at once, without waiting for a timer.
  watcher_->check_now();  // as after a request that got no response
  ASSERT_TRUE(wait_for_notices(2));
  EXPECT_FALSE(watcher_->is_reachable());

  ASSERT_TRUE(listener_->open());
  // One interval of 5 s lets the unreachable-state timer probe the reopened host.
  loop_.advance(core::seconds(5));  // while unreachable, the timer probes
  ASSERT_TRUE(wait_for_notices(3));
  EXPECT_TRUE(watcher_->is_reachable());

  EXPECT_EQ(notices_, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(callbacks(), (std::vector<std::string>{"reachable", "unreachable", "reachable"}));
  // The flag is written under mutex_, so it is read under it too.
  std::lock_guard lock(mutex_);
  EXPECT_FALSE(callbacks_off_queue_);
}

TEST_F(ReachabilityTest, NoNoticeWhileNothingChanges) {
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));
  for (int i = 0; i < 3; ++i) {
    loop_.advance(core::seconds(5));
    settle();
  }
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_EQ(callbacks().size(), 1u);
}

TEST_F(ReachabilityTest, WhileReachableNothingIsProbedAndNothingWakesTheLoop) {
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));
  // No timer is pending while reachable, so advancing an hour below has nothing to fire.
  EXPECT_FALSE(loop_.has_timers());

  // A probe now would find the host gone: none comes, however long nothing happens.
  listener_->close();
  loop_.advance(std::chrono::hours(1));
  settle();
  EXPECT_TRUE(watcher_->is_reachable());
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(ReachabilityTest, WhileUnreachableTheTimerProbesUntilTheHostIsBack) {
  listener_->close();
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));
  EXPECT_FALSE(watcher_->is_reachable());

  // Each interval probes the still-closed host, and an unchanged answer posts no notice.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(loop_.has_timers());
    loop_.advance(core::seconds(5));
    settle();
  }
  EXPECT_FALSE(watcher_->is_reachable());
  EXPECT_EQ(notices_.size(), 1u);

  ASSERT_TRUE(listener_->open());
  loop_.advance(core::seconds(5));
  ASSERT_TRUE(wait_for_notices(2));
  EXPECT_TRUE(watcher_->is_reachable());
  // Once reachable again, the timer is gone.
  EXPECT_FALSE(loop_.has_timers());  // reachable again: the timer has stopped
}

TEST_F(ReachabilityTest, ABurstOfNetworkChangesIsAnsweredByOneProbeOnceItHasSettled) {
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));

  listener_->close();
  for (int i = 0; i < 3; ++i)
    changes_->report();
  // Half the settle time after three reports: no probe has run, so the closed listener is not yet
  // noticed.
  loop_.advance(Reachability::kNetworkSettleTime / 2);
  settle();
  EXPECT_TRUE(watcher_->is_reachable());  // still settling

  loop_.advance(Reachability::kNetworkSettleTime / 2);
  ASSERT_TRUE(wait_for_notices(2));
  EXPECT_FALSE(watcher_->is_reachable());
  // The burst was answered: only the timer of an unreachable host is left.
  loop_.advance(Reachability::kNetworkSettleTime);
  settle();
  EXPECT_EQ(notices_.size(), 2u);

  ASSERT_TRUE(listener_->open());
  // A single report after reopening is answered after one settle time.
  changes_->report();
  loop_.advance(Reachability::kNetworkSettleTime);
  ASSERT_TRUE(wait_for_notices(3));
  EXPECT_TRUE(watcher_->is_reachable());
}

TEST_F(ReachabilityTest, NetworkChangesAfterTheEndAreNotFollowed) {
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));
  watcher_->stop_notifier();
  listener_->close();
  changes_->report();
  // After stop_notifier the handler is cleared, so reports and ten settle times bring no probe and
  // no timer.
  loop_.advance(Reachability::kNetworkSettleTime * 10);
  settle();
  EXPECT_TRUE(watcher_->is_reachable());
  EXPECT_FALSE(loop_.has_timers());
}

TEST_F(ReachabilityTest, AnAnswerAwaitedComesAfterTheNoticeOfItsChange) {
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));
  listener_->close();

  std::vector<std::string> heard;
  auto observer = core::observe(kReachabilityChangedNotification,
                                [&](const core::Notification&) { heard.push_back("notice"); });
  std::optional<bool> answer;
  // When the probe finds a change, the notice is posted before this answer.
  watcher_->check_now([&](bool reachable) {
    heard.push_back("answer");
    answer = reachable;
  });
  ASSERT_TRUE(loop_.run_until([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  EXPECT_EQ(heard, (std::vector<std::string>{"notice", "answer"}));

  // Unchanged, the answer comes alone.
  answer.reset();
  // An unchanged result brings only the answer, so `heard` stays at two.
  watcher_->check_now([&](bool reachable) { answer = reachable; });
  ASSERT_TRUE(loop_.run_until([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ReachabilityTest, AHostWithNothingListeningIsUnreachable) {
  listener_->close();
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));
  EXPECT_FALSE(watcher_->is_reachable());
  EXPECT_EQ(callbacks(), std::vector<std::string>{"unreachable"});
}

}  // namespace
}  // namespace platform::net
