/*
 * SerialQueue runs async blocks one at a time in the order they were queued, and sync waits for
 * its block. Inside a block, is_current and current_label report the queue, and a nested sync on
 * the same queue runs inline.
 */
#include "platform/core/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace platform::core {
namespace {

TEST(SerialQueue, RunsBlocksOneAtATimeInOrder) {
  SerialQueue queue("test.serial");
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      // fetch_add returns the previous count, so any nonzero value means another block was still
      // running.
      if (running.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      running.fetch_sub(1);
    });
  }
  // An empty sync acts as a barrier: on a serial queue it runs after all 200 async blocks queued
  // before it.
  queue.sync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, KnowsWhenItIsCurrentAndRunsNestedSyncInline) {
  SerialQueue queue("test.serial.current");
  EXPECT_FALSE(queue.is_current());
  bool inside = false;
  bool nested_ran = false;
  std::string label;
  queue.sync([&] {
    inside = queue.is_current();
    label = DispatchQueue::current_label();
    // The queue is busy with the outer block, so waiting for a turn here could never end; the
    // block has to run inline.
    queue.sync([&] { nested_ran = true; });
  });
  EXPECT_TRUE(inside);
  EXPECT_TRUE(nested_ran);
  EXPECT_EQ(label, "test.serial.current");
}

}  // namespace
}  // namespace platform::core
