#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

}  // namespace
}  // namespace platform::core
