/*
 * Drives TestEventLoop, which has a manual clock, through posting to the main loop, one-shot and
 * repeating timers, modal sessions and RAII timer handles. advance() moves the clock and fires
 * whatever comes due along the way. The last test posts from the global queue to the main queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/timer.h"
#include "tests/support/core/test_event_loop.h"

namespace platform::core {
namespace {

TEST(EventLoop, PostToMainReachesTheLoopThatIsMainOrReportsThereIsNone) {
  int ran = 0;
  // Before any loop exists, the post is refused and reported as false.
  EXPECT_FALSE(EventLoop::post_to_main([&] { ++ran; }));
  TestEventLoop outer;
  {
    TestEventLoop inner;
    // The loop created last is the main one; once it is destroyed, the outer loop takes over.
    EXPECT_TRUE(EventLoop::post_to_main([&] { ++ran; }));
    inner.run_until_idle();
    EXPECT_EQ(ran, 1);
  }
  EXPECT_TRUE(EventLoop::post_to_main([&] { ran += 10; }));
  outer.run_until_idle();
  EXPECT_EQ(ran, 11);
}

TEST(EventLoop, TimersFireInDueOrderWithNowAtEachDueTime) {
  TestEventLoop loop;
  const TimePoint start = loop.now();
  std::vector<std::pair<std::string, Duration>> fired;
  auto record = [&](std::string name) {
    return [&, name] { fired.emplace_back(name, loop.now() - start); };
  };
  loop.post_after(seconds(3), record("c"));
  loop.post_after(seconds(1), record("a"));
  loop.post_after(seconds(2), record("b1"));
  loop.post_after(seconds(2), record("b2"));  // same due time: scheduling order
  // Due at 9 seconds, past the 5-second advance, so it never appears in the fired list.
  loop.post_after(seconds(9), record("late"));

  loop.advance(seconds(5));

  std::vector<std::pair<std::string, Duration>> expected = {
      {"a", seconds(1)}, {"b1", seconds(2)}, {"b2", seconds(2)}, {"c", seconds(3)}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(loop.now() - start, seconds(5));
}

TEST(EventLoop, RepeatingTimerFiresEveryIntervalUntilCancelled) {
  TestEventLoop loop;
  int count = 0;
  TimerId id = loop.post_repeating(seconds(0.8), [&] { ++count; });
  loop.advance(seconds(4));
  // With a 0.8-second interval over 4 seconds, the timer fires at 0.8, 1.6, 2.4, 3.2 and 4.0,
  // which is five times.
  EXPECT_EQ(count, 5);
  loop.cancel(id);
  loop.advance(seconds(4));
  EXPECT_EQ(count, 5);
}

TEST(EventLoop, TimerScheduledByATimerRunsInTheSameAdvance) {
  TestEventLoop loop;
  std::vector<Duration> at;
  const TimePoint start = loop.now();
  loop.post_after(seconds(1),
                  [&] { loop.post_after(seconds(1), [&] { at.push_back(loop.now() - start); }); });
  loop.advance(seconds(3));
  EXPECT_EQ(at, std::vector<Duration>{seconds(2)});
}

TEST(EventLoop, DefaultModeTimersAreHeldDuringModalAndFireOnceAfterwards) {
  TestEventLoop loop;
  int default_fires = 0;
  int common_fires = 0;
  int posted = 0;
  loop.post_repeating(seconds(1), [&] { ++default_fires; });
  loop.post_repeating(
      seconds(1), [&] { ++common_fires; }, TimerMode::common_modes);

  loop.begin_modal();
  // The common-modes timer fires at each of seconds 1 to 5, while the default-mode timer is held.
  loop.advance(seconds(5));
  loop.post([&] { ++posted; });
  loop.run_until_idle();
  EXPECT_EQ(default_fires, 0);
  EXPECT_EQ(common_fires, 5);
  EXPECT_EQ(posted, 1) << "posted tasks still run during a modal session";

  loop.end_modal();
  loop.run_until_idle();
  EXPECT_EQ(default_fires, 1) << "a held timer fires once, however often it came due";

  loop.advance(seconds(1));
  EXPECT_EQ(default_fires, 2) << "and then goes back on its schedule";
}

TEST(EventLoop, TimerHandleCancelsWhenDestroyed) {
  TestEventLoop loop;
  int fired = 0;
  {
    // No loop is passed, so the timer is taken to run on the current main loop. It fires at 1 and
    // 2 seconds, then is destroyed at the end of this scope, before the later advance.
    Timer timer = Timer::schedule(seconds(1), true, [&] { ++fired; });
    loop.advance(seconds(2));
  }
  loop.advance(seconds(5));
  EXPECT_EQ(fired, 2);
}

TEST(EventLoop, RunUntilWaitsForTasksPostedFromOtherThreads) {
  TestEventLoop loop;
  // Both workers' posts are waited for: a worker still posting must not find the loop gone.
  int done = 0;
  DispatchQueue::global().async([&] { DispatchQueue::main().async([&] { ++done; }); });
  DispatchQueue::global().async([&] { DispatchQueue::main().async([&] { ++done; }); });
  EXPECT_TRUE(loop.run_until([&] { return done == 2; }));
}

}  // namespace
}  // namespace platform::core
