/*
 * Runs LogindSleepWatcher against a private dbus-daemon that stands in for the system bus, with a
 * fake logind Manager served from its own Qt thread. The tests check three things. A
 * PrepareForSleep signal with true reaches the handler, and one with false does not. Holding the
 * sleep delay calls Inhibit once, and releasing it closes the descriptor. With no logind service
 * on the bus, a failed hold is logged and no lock is held.
 */
#include "platform/ui/logind_sleep_watcher.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/support/child_process.h"
#include "tests/support/ui/ui_test.h"

namespace platform::ui {
namespace {

using quorbly::testing::ChildProcess;

// logind's Manager object as far as the watcher uses it: Inhibit answers one end of a socket
// pair, whose other end tells when the lock is let go.
class FakeLogind final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  // Only Inhibit is answered. Any other member returns false and is left unhandled.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Inhibit") return false;
    int ends[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    {
      std::lock_guard lock(mutex);
      arguments = message.arguments();
      if (kept_end >= 0) ::close(kept_end);
      // A second Inhibit closes the end it kept from the first call before keeping the new one.
      kept_end = ends[0];
    }
    connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
    ::close(ends[1]);  // the reply carried a copy
    // Counted on the fake's thread and read on the test thread, hence atomic.
    ++inhibits;
    return true;
  }
  // Whether the lock handed out is still held by someone.
  bool lock_held() {
    std::lock_guard lock(mutex);
    if (kept_end < 0) return false;
    pollfd p{kept_end, POLLIN, 0};
    // poll with a zero timeout returns 0 while the other end is still open somewhere. Once every
    // copy of that end is closed, the kept end reads end of file and becomes readable.
    return ::poll(&p, 1, 0) == 0;
  }
  QVariantList inhibit_arguments() {
    std::lock_guard lock(mutex);
    return arguments;
  }

  std::atomic<int> inhibits{0};

 private:
  // Guards arguments and kept_end, which the handler thread writes and the test thread reads.
  std::mutex mutex;
  QVariantList arguments;
  int kept_end = -1;
};

// A private bus standing in for the system bus, with the fake logind on it (served from a
// thread of its own, so the watcher's blocking calls get their answers).
class LogindSleepWatcherTest : public testing::UiTest {
 protected:
  // Writes a bus configuration that listens on a socket in the temp folder. Its policy lets any
  // connection own any name, so the fake can take org.freedesktop.login1.
  void SetUp() override {
    dir_ = quorbly::testing::make_temp_dir("logind");
    const std::string address = "unix:path=" + (dir_ / "bus").string();
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>"
        << address
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    bus_ = ChildProcess({quorbly::testing::find_program("dbus-daemon"),
                         "--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--nosyslog"},
                        {}, dir_ / "dbus-daemon.log");
    // The socket file appearing means the daemon is listening.
    ASSERT_TRUE(
        quorbly::testing::wait_until([&] { return std::filesystem::exists(dir_ / "bus"); }));
    // Before anything in this process asks for the system bus.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    UiTest::SetUp();

    // The connection is opened on the fake's thread, so Inhibit is answered there while the
    // watcher blocks on the main thread. The blocking queued call returns only after registration
    // is done, so registered_ is set before it is checked.
    thread_.start();
    logind_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &logind_,
        [this, address] {
          auto connection =
              QDBusConnection::connectToBus(QString::fromStdString(address), "fake-logind");
          connection.registerVirtualObject("/org/freedesktop/login1", &logind_);
          // Stays false if the bus refused the name.
          registered_ = connection.registerService("org.freedesktop.login1");
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered_);
  }
  void TearDown() override {
    // The connection was opened on the fake's thread, so it is closed there too.
    QMetaObject::invokeMethod(
        &logind_, [] { QDBusConnection::disconnectFromBus("fake-logind"); },
        Qt::BlockingQueuedConnection);
    logind_.moveToThread(QThread::currentThread());
    // The thread is stopped and joined before logind_ and thread_ are destroyed.
    thread_.quit();
    thread_.wait();
    UiTest::TearDown();
  }

  // Sends PrepareForSleep with start from the fake's connection on its own thread, and returns
  // once it has been sent.
  void announce_sleep(bool start) {
    QMetaObject::invokeMethod(
        &logind_,
        [start] {
          auto signal = QDBusMessage::createSignal(
              "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
          signal << start;
          QDBusConnection("fake-logind").send(signal);
        },
        Qt::BlockingQueuedConnection);
  }
  // Main-thread events are processed on each check, so the watcher's D-Bus signal handlers get to
  // run.
  bool wait_for(const std::function<bool()>& done) {
    return quorbly::testing::wait_until([&] {
      QCoreApplication::processEvents();
      return done();
    });
  }

  std::filesystem::path dir_;
  ChildProcess bus_;
  QThread thread_;
  FakeLogind logind_;
  bool registered_ = false;
};

TEST_F(LogindSleepWatcherTest, PrepareForSleepCallsTheHandlerOnlyWhenGoingToSleep) {
  LogindSleepWatcher watcher;
  ASSERT_TRUE(watcher.is_watching());
  int notices = 0;
  watcher.on_will_sleep([&] { ++notices; });
  announce_sleep(true);
  ASSERT_TRUE(wait_for([&] { return notices == 1; }));
  // If the false signal also counted, notices would reach 3, and the final check would catch it.
  announce_sleep(false);  // resumed
  announce_sleep(true);
  ASSERT_TRUE(wait_for([&] { return notices == 2; }));
  EXPECT_EQ(notices, 2);
}

// Inhibit receives what ("sleep"), who (unchecked here), why and mode ("delay"). A second hold
// while the lock is held makes no new call, so inhibits stays 1. Releasing the lock closes the
// watcher's copy of the descriptor, so lock_held turns false.
TEST_F(LogindSleepWatcherTest, TheDelayLockIsTakenOnceAndLetGo) {
  LogindSleepWatcher watcher;
  watcher.hold_sleep_delay("A recording is being written");
  ASSERT_TRUE(watcher.holds_delay());
  auto arguments = logind_.inhibit_arguments();
  ASSERT_EQ(arguments.size(), 4);
  EXPECT_EQ(arguments[0].toString(), "sleep");
  EXPECT_EQ(arguments[2].toString(), "A recording is being written");
  EXPECT_EQ(arguments[3].toString(), "delay");
  EXPECT_TRUE(logind_.lock_held());
  watcher.hold_sleep_delay("again");
  EXPECT_EQ(logind_.inhibits, 1);
  watcher.release_sleep_delay();
  EXPECT_FALSE(watcher.holds_delay());
  EXPECT_FALSE(logind_.lock_held());
}

TEST_F(LogindSleepWatcherTest, WithoutLogindTheDelayIsLoggedAndNotHeld) {
  // With the name unregistered, Inhibit has no service to reach.
  QMetaObject::invokeMethod(
      &logind_, [] { QDBusConnection("fake-logind").unregisterService("org.freedesktop.login1"); },
      Qt::BlockingQueuedConnection);
  LogindSleepWatcher watcher;
  watcher.hold_sleep_delay("A recording is being written");
  EXPECT_FALSE(watcher.holds_delay());
  // logged checks the text the watcher wrote to the log during this test.
  EXPECT_TRUE(logged("Could not delay the system's sleep"));
}

}  // namespace
}  // namespace platform::ui
