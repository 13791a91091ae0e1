#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/semaphore.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/log_capture.h"

namespace platform::core {
namespace {

TEST(Dispatch, MainQueueAsyncNeverRunsInlineAndSyncFromMainDoes) {
  TestEventLoop loop;
  bool ran = false;
  DispatchQueue::main().async([&] { ran = true; });
  EXPECT_FALSE(ran);
  loop.run_until_idle();
  EXPECT_TRUE(ran);

  bool synced = false;
  DispatchQueue::main().sync([&] { synced = true; });
  EXPECT_TRUE(synced);
}

TEST(Dispatch, OnMainQueueRunsAtOnceOnMainAndLaterFromElsewhere) {
  TestEventLoop loop;
  int ran = 0;
  on_main_queue([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    on_main_queue([&] { ++ran; });
    returned = true;
  });
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ran, 1);
  loop.run_until_idle();
  EXPECT_EQ(ran, 2);
}

TEST(Dispatch, LabelledQueueBlocksRunOffMainWithTheirLabel) {
  TestEventLoop loop;
  ConcurrentQueue queue("org.example.work");
  std::mutex mutex;
  std::set<std::string> labels;
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    queue.async([&] {
      std::lock_guard lock(mutex);
      labels.insert(DispatchQueue::current_label());
      EXPECT_TRUE(queue.is_current());
      EXPECT_FALSE(DispatchQueue::main().is_current());
      ++done;
    });
  }
  ASSERT_TRUE(loop.run_until([&] { return done == 4; }));
  EXPECT_EQ(labels, std::set<std::string>{"org.example.work"});
  EXPECT_EQ(DispatchQueue::current_label(), "main");
}

TEST(Dispatch, ABlockedBlockDoesNotStarveTheOthers) {
  TestEventLoop loop;
  // Shared with the blocks, which may still be leaving it when the test ends.
  auto gate = std::make_shared<Semaphore>(0);
  auto second_ran = std::make_shared<std::atomic<bool>>(false);
  DispatchQueue::global().async([gate] { gate->wait(); });
  DispatchQueue::global().async([gate, second_ran] {
    *second_ran = true;
    gate->signal();
  });
  ASSERT_TRUE(loop.run_until([&] { return second_ran->load(); }));
}

// An exception that escapes a block stops at the top of its worker: it is logged, the program
// goes on, and the pool runs the next block.
TEST(Dispatch, ABlockThatThrowsIsLoggedAndThePoolGoesOn) {
  TestEventLoop loop;
  quorbly::test_support::LogCapture log;
  auto next_ran = std::make_shared<std::atomic<bool>>(false);
  DispatchQueue::global().async([] { throw std::runtime_error("disk on fire"); });
  ASSERT_TRUE(loop.run_until([&] { return !log.logs().empty(); }));
  EXPECT_EQ(log.logs().front(), "Uncaught exception on the worker pool thread: disk on fire");
  DispatchQueue::global().async([next_ran] { *next_ran = true; });
  EXPECT_TRUE(loop.run_until([&] { return next_ran->load(); }));
}

TEST(Dispatch, SemaphoreAdmitsItsCountAtATime) {
  Semaphore slots(2);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      slots.wait();
      int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
      --inside;
      slots.signal();
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_LE(most.load(), 2);
  EXPECT_FALSE(Semaphore(0).wait_for(std::chrono::milliseconds(1)));
}

TEST(Dispatch, MainQueueSyncFromAWorkerWaitsForTheMainThread) {
  TestEventLoop loop;
  std::thread::id ran_on;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    DispatchQueue::main().sync([&] { ran_on = std::this_thread::get_id(); });
    returned = true;
  });
  ASSERT_TRUE(loop.run_until([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Blocks for the main queue come from worker threads (a network reply, a probe's result) at any
// moment, also while the main loop goes away at the end of a test or of the program: none may
// reach a loop that is gone, and a sync whose block the loop dropped unrun returns.
TEST(Dispatch, WorkersUseTheMainQueueWhileMainLoopsComeAndGo) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&stop, syncs = i == 0] {
      while (!stop) {
        DispatchQueue::main().async([] {});
        EXPECT_FALSE(DispatchQueue::main().is_current());
        EXPECT_EQ(DispatchQueue::current_label(), "");
        if (syncs) DispatchQueue::main().sync([] {});
      }
    });
  }
  for (int round = 0; round < 500; ++round) {
    auto loop = std::make_unique<TestEventLoop>();
    if (round % 2 == 0) loop->run_until_idle();
  }
  stop = true;
  for (auto& worker : workers)
    worker.join();
}

// A main loop that tells when something has been posted to it.
class WatchedLoop : public TestEventLoop {
 public:
  explicit WatchedLoop(std::shared_ptr<Semaphore> posted) : posted_(std::move(posted)) {}

 protected:
  void wake() override {
    TestEventLoop::wake();
    posted_->signal();
  }

 private:
  std::shared_ptr<Semaphore> posted_;
};

// A worker may still hand a result to the main queue while the process exits and its static
// objects are destroyed: the main queue is one of those it may still use.
TEST(DispatchDeathTest, AWorkerCanUseTheMainQueueWhileTheProcessExits) {
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        std::thread([&started] {
          for (;;) {
            DispatchQueue::main().async([] {});
            (void)DispatchQueue::current_label();
            started = true;
          }
        }).detach();
        while (!started)
          std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Dispatch, MainQueueSyncReturnsWithoutRunningWhenTheLoopGoesAwayFirst) {
  // Shared with the worker, which is let go rather than waited for should it never return.
  auto posted = std::make_shared<Semaphore>(0);
  auto returned = std::make_shared<Semaphore>(0);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto loop = std::make_unique<WatchedLoop>(posted);
  std::thread worker([returned, ran] {
    DispatchQueue::main().sync([ran] { *ran = true; });
    returned->signal();
  });
  posted->wait();
  loop.reset();
  const bool came_back = returned->wait_for(std::chrono::seconds(20));
  if (came_back) {
    worker.join();
  } else {
    worker.detach();
  }
  ASSERT_TRUE(came_back);
  EXPECT_FALSE(*ran);

  // With no main loop at all there is nothing to wait for.
  bool ran_without_loop = false;
  DispatchQueue::main().sync([&] { ran_without_loop = true; });
  EXPECT_FALSE(ran_without_loop);
}

}  // namespace
}  // namespace platform::core
