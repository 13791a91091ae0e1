/*
 * Checks that QtEventLoop serves the platform's dispatch from Qt's event loop. A plain post runs
 * first, timers fire in order of delay rather than of posting, and a sync call from a worker runs
 * on the loop thread.
 */
#include "platform/core/qt_event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dispatch.h"

namespace platform::core {
namespace {

// Runs Qt's loop until `done` holds, with a generous safety limit so a fault cannot hang CI.
bool run_qt_until(const std::function<bool()>& done) {
  // Checks `done` on every 1 ms tick and quits once it holds. The 20 s single shot ends the loop
  // regardless, and the final done() turns that timeout into false.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) QCoreApplication::quit();
  });
  poll.start(1);
  QTimer::singleShot(20000, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  return done();
}

TEST(QtEventLoop, RunsPostedTasksTimersInOrderAndWorkFromOtherThreads) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  // The QCoreApplication has to exist before the loop is built and exec runs.
  QCoreApplication app(argc, argv);
  QtEventLoop loop;

  std::vector<std::string> order;
  std::atomic<bool> from_worker{false};
  loop.post_after(seconds(0.05), [&] { order.push_back("timer 50ms"); });
  loop.post_after(seconds(0.01), [&] { order.push_back("timer 10ms"); });
  loop.post([&] { order.push_back("posted"); });
  std::thread worker([&] {
    // The worker blocks in sync until the Qt loop runs this block, so from_worker is set only
    // after the main queue has served it.
    DispatchQueue::main().sync([&] { EXPECT_TRUE(loop.is_loop_thread()); });
    from_worker = true;
  });

  EXPECT_TRUE(run_qt_until([&] { return order.size() == 3 && from_worker; }));
  worker.join();
  // The 50 ms timer was posted first but is expected last.
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "timer 10ms", "timer 50ms"}));
}

}  // namespace
}  // namespace platform::core
