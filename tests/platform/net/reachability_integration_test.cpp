#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/core/notification_center.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"

namespace platform::net {
namespace {

// A TCP listener on a fixed loopback port that can be closed and opened again.
class Listener {
 public:
  explicit Listener(int port) : port_(port) { open(); }
  ~Listener() { close(); }
  bool open() {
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
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int port_;
  int fd_ = -1;
};

class ReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = quorbly::test_support::free_tcp_port();
    listener_ = std::make_unique<Listener>(port_);
    watcher_ = Reachability::with_host("127.0.0.1", port_);
    watcher_->set_interval(core::seconds(5));
    watcher_->set_reachable_block([this](Reachability& w) { record(w, "reachable"); });
    watcher_->set_unreachable_block([this](Reachability& w) { record(w, "unreachable"); });
    observer_ =
        core::observe(kReachabilityChangedNotification, [this](const core::Notification& n) {
          auto watcher = std::any_cast<std::shared_ptr<Reachability>>(n.object);
          notices_.push_back(watcher->is_reachable());
        });
  }

  void TearDown() override { watcher_->stop_notifier(); }

  void record(Reachability& w, const std::string& what) {
    std::lock_guard lock(mutex_);
    callbacks_.push_back(what);
    if (core::DispatchQueue::current_label() != w.queue().label()) callbacks_off_queue_ = true;
  }

  std::vector<std::string> callbacks() {
    std::lock_guard lock(mutex_);
    return callbacks_;
  }

  bool wait_for_notices(size_t count) {
    return loop_.run_until([&] { return notices_.size() >= count; });
  }

  core::TestEventLoop loop_;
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
  loop_.advance(core::seconds(5));  // the timer probes again
  ASSERT_TRUE(wait_for_notices(2));
  EXPECT_FALSE(watcher_->is_reachable());

  ASSERT_TRUE(listener_->open());
  watcher_->check_now();
  ASSERT_TRUE(wait_for_notices(3));
  EXPECT_TRUE(watcher_->is_reachable());

  EXPECT_EQ(notices_, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(callbacks(), (std::vector<std::string>{"reachable", "unreachable", "reachable"}));
  std::lock_guard lock(mutex_);
  EXPECT_FALSE(callbacks_off_queue_);
}

TEST_F(ReachabilityTest, NoNoticeWhileNothingChanges) {
  watcher_->start_notifier();
  ASSERT_TRUE(wait_for_notices(1));
  for (int i = 0; i < 3; ++i) {
    loop_.advance(core::seconds(5));
    // Let the probe finish: a probe under way ends before the next one can start.
    watcher_->queue().sync([] {});
    loop_.run_until_idle();
  }
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_EQ(callbacks().size(), 1u);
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
