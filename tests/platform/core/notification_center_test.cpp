#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "tests/support/core/test_event_loop.h"

namespace platform::core {
namespace {

TEST(NotificationCenter, ObserversRunInRegistrationOrderWithTheObject) {
  TestEventLoop loop;
  NotificationCenter center;
  std::vector<std::string> calls;
  auto a = center.observe("Ping", [&](const Notification& n) {
    calls.push_back("a:" + std::any_cast<std::string>(n.object));
  });
  auto b = center.observe("Ping", [&](const Notification&) { calls.push_back("b"); });
  auto other = center.observe("Pong", [&](const Notification&) { calls.push_back("pong"); });

  center.post("Ping", std::string("x"));
  EXPECT_EQ(calls, (std::vector<std::string>{"a:x", "b"}));
}

TEST(NotificationCenter, EachPostDeliversToASnapshotOfItsObservers) {
  TestEventLoop loop;
  NotificationCenter center;
  std::vector<std::string> calls;
  NotificationObserver added;
  NotificationObserver second;
  auto first = center.observe("Ping", [&](const Notification&) {
    calls.push_back("first");
    // Added during delivery: waits for the next post. Removed during delivery: skipped.
    added = center.observe("Ping", [&](const Notification&) { calls.push_back("added"); });
    second.reset();
  });
  second = center.observe("Ping", [&](const Notification&) { calls.push_back("second"); });

  center.post("Ping");
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

TEST(NotificationCenter, RemovedObserverIsNeverCalled) {
  TestEventLoop loop;
  NotificationCenter center;
  int calls = 0;
  {
    auto observer = center.observe("Ping", [&](const Notification&) { ++calls; });
    center.post("Ping");
  }
  center.post("Ping");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostOnTheMainThreadDeliversAtOnceWithoutTheQueue) {
  TestEventLoop loop;
  NotificationCenter center;
  int calls = 0;
  auto observer = center.observe("Ping", [&](const Notification&) {
    ++calls;
    // A nested post from inside an observer must not wait for the queue (it would deadlock).
    if (calls == 1) center.post("Ping");
  });
  center.post("Ping");
  EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, PostFromAWorkerReturnsOnlyAfterObserversRanOnTheMainThread) {
  TestEventLoop loop;
  NotificationCenter center;
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::thread::id> observer_threads;
  std::atomic<bool> post_returned{false};
  auto a = center.observe("Ping", [&](const Notification&) {
    observer_threads.push_back(std::this_thread::get_id());
    EXPECT_FALSE(post_returned);
  });
  auto b = center.observe("Ping", [&](const Notification&) {
    observer_threads.push_back(std::this_thread::get_id());
    EXPECT_FALSE(post_returned);
  });

  std::thread worker([&] {
    center.post("Ping");
    post_returned = true;
  });
  EXPECT_TRUE(loop.run_until([&] { return post_returned.load(); }));
  worker.join();
  EXPECT_EQ(observer_threads, (std::vector<std::thread::id>{main_thread, main_thread}));
}

TEST(NotificationCenter, ObserverRemovedWhileAWorkerPostIsUnderWayIsSkipped) {
  TestEventLoop loop;
  NotificationCenter center;
  int second_calls = 0;
  NotificationObserver second;
  auto first = center.observe("Ping", [&](const Notification&) { second.reset(); });
  second = center.observe("Ping", [&](const Notification&) { ++second_calls; });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    center.post("Ping");
    done = true;
  });
  EXPECT_TRUE(loop.run_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(second_calls, 0);
}

}  // namespace
}  // namespace platform::core
