#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/observable.h"

namespace platform::core {
namespace {

TEST(Observable, ObserversGetOldAndNewValueOnEveryChange) {
  Observable<int> value(1);
  std::vector<std::pair<int, int>> seen;
  auto observation = value.observe([&](const int& o, const int& n) { seen.emplace_back(o, n); });
  value.set(2);
  value.change([](int& v) { v += 5; });
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 7}}));
  EXPECT_EQ(value.get(), 7);
}

TEST(Observable, ObservationEndsWithItsObserver) {
  Observable<std::string> value;
  int calls = 0;
  {
    auto observation = value.observe([&](const std::string&, const std::string&) { ++calls; });
    value.set("a");
  }
  value.set("b");
  EXPECT_EQ(calls, 1);

  ObservationBag bag;
  bag.add(value.observe([&](const std::string&, const std::string&) { ++calls; }));
  bag.add(value.observe([&](const std::string&, const std::string&) { ++calls; }));
  value.set("c");
  bag.clear();
  value.set("d");
  EXPECT_EQ(calls, 3);
}

TEST(Observable, CallbackMayEndItsOwnObservation) {
  Observable<int> value;
  int calls = 0;
  Observation observation;
  observation = value.observe([&](const int&, const int&) {
    ++calls;
    observation.reset();
  });
  value.set(1);
  value.set(2);
  EXPECT_EQ(calls, 1);
}

// An observer destroyed on one thread while another thread keeps changing the value: once the
// observation is reset the callback never runs again, so it never touches the destroyed observer.
TEST(Observable, NeverCalledAfterItsObserverIsGoneEvenWhenAChangeRaces) {
  Observable<int> value;
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int i = 0; !stop; ++i)
      value.set(i);
  });
  for (int round = 0; round < 200; ++round) {
    struct Observer {
      std::atomic<bool> alive{true};
      Observation observation;
    };
    auto observer = std::make_unique<Observer>();
    std::atomic<bool> called_after_death{false};
    observer->observation =
        value.observe([raw = observer.get(), &called_after_death](const int&, const int&) {
          if (!raw->alive) called_after_death = true;
        });
    std::this_thread::yield();
    observer->observation.reset();
    observer->alive = false;  // from here on, a call would be a fault
    EXPECT_FALSE(called_after_death);
    std::this_thread::yield();
    EXPECT_FALSE(called_after_death) << "round " << round;
  }
  stop = true;
  changer.join();
}

// Several threads change one value: the notices an observer gets never go back to an older value,
// and the last one it gets carries the value the observable ends with.
TEST(Observable, NoticesNeverGoBackToAnOlderValueWhenThreadsRace) {
  constexpr int kThreads = 4;
  constexpr int kChangesPerThread = 20000;
  Observable<int> value(0);
  std::mutex seen_mutex;
  int last_seen = 0;
  int went_back = 0;
  auto observation = value.observe([&](const int&, const int& new_value) {
    std::lock_guard lock(seen_mutex);
    if (new_value < last_seen) ++went_back;
    last_seen = new_value;
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < kChangesPerThread; ++i)
        value.change([](int& v) { ++v; });
    });
  }
  for (auto& writer : writers)
    writer.join();
  EXPECT_EQ(went_back, 0);
  EXPECT_EQ(last_seen, kThreads * kChangesPerThread);
}

// An observer may read the value (and change it) from its callback while other threads change it.
TEST(Observable, ObserverMayReadAndChangeTheValueWhileThreadsRace) {
  Observable<int> value(0);
  std::atomic<int> calls{0};
  std::atomic<int> stale_reads{0};
  auto observation = value.observe([&](const int&, const int& new_value) {
    ++calls;
    if (value.get() < new_value) ++stale_reads;
    if (new_value % 100 == 0) value.change([](int& v) { ++v; });
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 5000; ++i)
        value.change([](int& v) { ++v; });
    });
  }
  for (auto& writer : writers)
    writer.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(stale_reads.load(), 0);
  EXPECT_GE(value.get(), 15000);
}

}  // namespace
}  // namespace platform::core
