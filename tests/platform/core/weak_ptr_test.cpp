/*
 * Tests a weak pointer whose factory lives inside the object it points to. Pointers handed out by
 * the factory read null once the object is destroyed or once the factory invalidates them.
 * Callbacks bound through such a pointer skip their call when the object is gone. Copies may be
 * made and dropped on other threads, and debug builds abort when a pointer is read on a thread
 * other than the one that first read it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/core/dispatch.h"
#include "platform/core/weak_ptr.h"
#include "tests/support/core/test_event_loop.h"

namespace platform::core {
namespace {

struct Base {
  virtual ~Base() = default;
  int calls = 0;
};

struct Target : Base {
  void hit(int by) { calls += by; }
  WeakPtrFactory<Target> weak_factory{this};
};

TEST(WeakPtr, TurnsNullWhenItsObjectIsDestroyed) {
  auto target = std::make_unique<Target>();
  WeakPtr<Target> weak = target->weak_factory.get_weak_ptr();
  // Converts implicitly to a pointer to the base class; both pointers must follow the same
  // object's lifetime.
  WeakPtr<Base> as_base = weak;
  EXPECT_EQ(weak.get(), target.get());
  EXPECT_EQ(as_base.get(), target.get());
  target.reset();
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_FALSE(as_base);
  // A default-constructed pointer tests false without any factory behind it.
  EXPECT_FALSE(WeakPtr<Target>());
}

TEST(WeakPtr, BoundCallbacksRunOnlyWhileTheObjectLives) {
  TestEventLoop loop;
  auto target = std::make_unique<Target>();
  auto callback = bind_weak(target->weak_factory.get_weak_ptr(), &Target::hit);
  callback(2);
  EXPECT_EQ(target->calls, 2);

  // A completion posted from a worker thread, arriving after its target is gone, does nothing.
  DispatchQueue::main().async([callback] { callback(5); });
  // Reset before the loop runs, so the posted copy of the callback finds its target already gone.
  target.reset();
  loop.run_until_idle();
  // A direct call after destruction must do nothing too; the test has no expectation here, so
  // passing means neither call touched the destroyed object.
  callback(1);
}

TEST(WeakPtr, InvalidatingDropsEarlierPointersOnly) {
  Target target;
  WeakPtr<Target> earlier = target.weak_factory.get_weak_ptr();
  EXPECT_TRUE(target.weak_factory.has_weak_ptrs());
  target.weak_factory.invalidate_weak_ptrs();
  EXPECT_FALSE(earlier);
  EXPECT_FALSE(target.weak_factory.has_weak_ptrs());
  // Invalidation does not retire the factory: pointers handed out afterwards point at the object
  // again.
  WeakPtr<Target> later = target.weak_factory.get_weak_ptr();
  EXPECT_EQ(later.get(), &target);
}

TEST(WeakPtr, MayBeCopiedAndDroppedOnAnyThread) {
  auto target = std::make_unique<Target>();
  WeakPtr<Target> weak = target->weak_factory.get_weak_ptr();
  // The capture copies the pointer on this thread; the worker drops that copy by assigning an
  // empty pointer.
  std::thread worker([copy = weak]() mutable { copy = WeakPtr<Target>(); });
  worker.join();
  EXPECT_EQ(weak.get(), target.get());
}

#ifndef NDEBUG
TEST(WeakPtrDeathTest, CheckingOnAnotherThreadThanTheObjectsIsCaught) {
  // Threadsafe death tests re-run the test binary for the child, so the child may start its own
  // thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first read on the main thread ties the pointer to that thread; the worker's read must then
  // die with a message containing "another thread".
  EXPECT_DEATH(
      {
        Target target;
        WeakPtr<Target> weak = target.weak_factory.get_weak_ptr();
        (void)weak.get();
        std::thread([weak] { (void)weak.get(); }).join();
      },
      "another thread");
}
#endif

}  // namespace
}  // namespace platform::core
