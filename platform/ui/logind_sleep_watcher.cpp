/*
 * Subscribes at construction to logind's PrepareForSleep signal on the system bus and forwards the
 * start of a sleep to one stored handler. hold_sleep_delay takes a delay inhibitor lock that the
 * owner drops with release_sleep_delay once its work before sleeping is done. watching_ records
 * whether the subscription succeeded, and a delay lock is taken only while it is true.
 */
#include "platform/ui/logind_sleep_watcher.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include "platform/core/bundle_info.h"
#include "platform/core/log.h"

namespace platform::ui {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kInterface = "org.freedesktop.login1.Manager";

}  // namespace

LogindSleepWatcher::LogindSleepWatcher() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    core::system_log("No system bus: the recording is not stopped before the system sleeps");
    return;
  }
  // The string-based SLOT needs the Q_OBJECT macro and a slot signature that matches the signal's
  // single bool argument.
  watching_ = bus.connect(kService, kPath, kInterface, "PrepareForSleep", this,
                          SLOT(prepare_for_sleep(bool)));
  if (!watching_)
    core::system_log("Cannot watch logind: the recording is not stopped before the system sleeps");
}

LogindSleepWatcher::~LogindSleepWatcher() = default;

void LogindSleepWatcher::on_will_sleep(Handler handler) {
  // Only one handler is kept; a later call replaces the earlier one.
  handler_ = std::move(handler);
}

void LogindSleepWatcher::prepare_for_sleep(bool start) {
  // The same signal says "resumed" with false.
  if (start && handler_) handler_();
}

void LogindSleepWatcher::hold_sleep_delay(const std::string& reason) {
  // At most one lock is held: a second call while one is held does nothing and keeps the first
  // reason. Without the signal subscription, no lock is taken.
  if (delay_lock_.isValid() || !watching_) return;
  QDBusInterface logind(kService, kPath, kInterface, QDBusConnection::systemBus());
  QDBusReply<QDBusUnixFileDescriptor> lock = logind.call(
      "Inhibit", QStringLiteral("sleep"), QString::fromStdString(core::BundleInfo::name()),
      QString::fromStdString(reason), QStringLiteral("delay"));
  if (lock.isValid()) {
    delay_lock_ = lock.value();
  } else {
    core::system_log("Could not delay the system's sleep: " + lock.error().message().toStdString());
  }
}

void LogindSleepWatcher::release_sleep_delay() {
  // Calling this when no lock is held only replaces one empty descriptor with another.
  delay_lock_ = QDBusUnixFileDescriptor();
}

}  // namespace platform::ui
