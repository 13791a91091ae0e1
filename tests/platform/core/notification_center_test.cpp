#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "tests/support/core/test_event_loop.h"

namespace platform::core {
namespace {

// Runs `posts` on a worker thread and waits for it without running the main loop. False when the
// worker did not come back in time, a post waiting for the main thread; the loop then lets it go,
// so that the test fails instead of hanging.
bool post_from_worker(TestEventLoop& loop, const std::function<void()>& posts) {
  std::promise<void> posted;
  auto finished = posted.get_future();
  std::thread worker([&] {
    posts();
    posted.set_value();
  });
  const bool returned = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    loop.run_until(
        [&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }
  worker.join();
  return returned;
}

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

// The main thread waits for a worker that posts (as it does when it stops a watcher): the post
// must not wait for the main thread in turn. The observers run later on the main thread, each
// post's in registration order and the posts in the order they were made.
TEST(NotificationCenter, PostFromAWorkerReturnsWithoutWaitingForTheMainThread) {
  TestEventLoop loop;
  NotificationCenter center;
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> calls;
  std::vector<std::thread::id> observer_threads;
  auto a = center.observe("Ping", [&](const Notification& n) {
    calls.push_back("a:" + std::any_cast<std::string>(n.object));
    observer_threads.push_back(std::this_thread::get_id());
  });
  auto b = center.observe("Ping", [&](const Notification& n) {
    calls.push_back("b:" + std::any_cast<std::string>(n.object));
    observer_threads.push_back(std::this_thread::get_id());
  });

  EXPECT_TRUE(post_from_worker(loop, [&] {
    center.post("Ping", std::string("1"));
    center.post("Ping", std::string("2"));
  })) << "a post from a worker waited for the main thread";
  EXPECT_TRUE(calls.empty());
  loop.run_until_idle();

  EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "b:1", "a:2", "b:2"}));
  EXPECT_EQ(observer_threads, std::vector<std::thread::id>(4, main_thread));
}

// A delivery waiting on the main queue does not keep an observer alive: one removed before its
// turn is neither called nor held.
TEST(NotificationCenter, ObserverRemovedBeforeAWorkerPostIsDeliveredIsSkippedAndReleased) {
  TestEventLoop loop;
  NotificationCenter center;
  int calls = 0;
  auto target = std::make_shared<int>(0);
  std::weak_ptr<int> weak_target = target;
  auto observer = center.observe(
      "Ping", [&calls, target = std::move(target)](const Notification&) { ++calls; });
  ASSERT_TRUE(post_from_worker(loop, [&] { center.post("Ping"); }));

  observer.reset();
  EXPECT_TRUE(weak_target.expired());
  loop.run_until_idle();
  EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, ObserverRemovedWhileAWorkerPostIsUnderWayIsSkipped) {
  TestEventLoop loop;
  NotificationCenter center;
  std::vector<std::string> calls;
  NotificationObserver second;
  auto first = center.observe("Ping", [&](const Notification&) {
    calls.push_back("first");
    second.reset();
  });
  second = center.observe("Ping", [&](const Notification&) { calls.push_back("second"); });
  ASSERT_TRUE(post_from_worker(loop, [&] { center.post("Ping"); }));
  loop.run_until_idle();
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

}  // namespace
}  // namespace platform::core
