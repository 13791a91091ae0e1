/*
 * Each begun activity is an InhibitingActivity that asks two D-Bus services, while it is being
 * constructed, to keep the machine and the display awake. It gives both up in end() or when
 * destroyed. The logind lock is an open file descriptor held in a member, while the screensaver
 * inhibition is a cookie that must be handed back. The two requests fail independently and are
 * only logged, leaving the other in force.
 */
#include "platform/ui/logind_activities.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <mutex>
#include <optional>

#include "platform/core/bundle_info.h"
#include "platform/core/log.h"

namespace platform::ui {

namespace {

class InhibitingActivity final : public core::ProcessActivity {
 public:
  explicit InhibitingActivity(const std::string& reason) {
    const QString who = QString::fromStdString(core::BundleInfo::name());
    const QString why = QString::fromStdString(reason);

    QDBusInterface logind("org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", QDBusConnection::systemBus());
    QDBusReply<QDBusUnixFileDescriptor> lock =
        logind.call("Inhibit", QStringLiteral("sleep:idle"), who, why, QStringLiteral("block"));
    if (lock.isValid()) {
      sleep_lock_ = lock.value();  // the lock holds while the descriptor stays open
    } else {
      core::system_log("Could not keep the system awake: " + lock.error().message().toStdString());
    }

    QDBusInterface screensaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", QDBusConnection::sessionBus());
    // The reply is a cookie that identifies this inhibition when it is handed back to UnInhibit.
    QDBusReply<uint> cookie = screensaver.call("Inhibit", who, why);
    if (cookie.isValid()) {
      screensaver_cookie_ = cookie.value();
    } else {
      core::system_log("Could not keep the display awake: " +
                       cookie.error().message().toStdString());
    }
  }

  // Dropping the last shared_ptr therefore releases both inhibitions, even if end() was never
  // called.
  ~InhibitingActivity() override { end(); }

  void end() override {
    // The mutex serialises end() with the destructor's call. A second end() finds no cookie and
    // only replaces an already empty descriptor.
    std::lock_guard lock(mutex_);
    // Replacing the descriptor with an empty one gives up the sleep lock.
    sleep_lock_ = QDBusUnixFileDescriptor();
    if (screensaver_cookie_) {
      QDBusInterface screensaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                 "org.freedesktop.ScreenSaver", QDBusConnection::sessionBus());
      // The reply is not checked; the cookie is forgotten either way.
      screensaver.call("UnInhibit", *screensaver_cookie_);
      // Clearing the cookie stops a later end() from sending UnInhibit a second time.
      screensaver_cookie_.reset();
    }
  }

 private:
  std::mutex mutex_;
  QDBusUnixFileDescriptor sleep_lock_;
  std::optional<uint> screensaver_cookie_;
};

}  // namespace

std::shared_ptr<core::ProcessActivity> LogindActivities::begin_activity(const std::string& reason) {
  // Each call makes a new, independent activity with its own lock and cookie.
  return std::make_shared<InhibitingActivity>(reason);
}

}  // namespace platform::ui
