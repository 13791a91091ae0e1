/*
 * Follows the owner of the watcher's bus name with a QDBusServiceWatcher, and after each change
 * asks the watcher for its IsStatusNotifierHostRegistered property without waiting. generation_
 * counts owner changes. question_ numbers each request so that only the latest answer sets
 * has_host_. on_change_ runs after an owner change, after a host signal and after each answer that
 * is kept.
 */
#include "platform/ui/status_notifier_watch.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>

#include "platform/ui/status_notifier_types.h"

namespace platform::ui {

StatusNotifierWatch::StatusNotifierWatch(QDBusConnection connection, ChangeHandler on_change)
    : connection_(std::move(connection)), on_change_(std::move(on_change)) {
  // On an unconnected bus nothing is watched: has_watcher() stays false, has_host() stays false
  // and the generation stays 0.
  if (!connection_.isConnected()) return;
  service_watcher_.setConnection(connection_);
  service_watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  service_watcher_.addWatchedService(kStatusNotifierWatcherService);
  QObject::connect(&service_watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                   [this](const QString&, const QString&, const QString& owner) {
                     // State is updated before the handler runs, so the handler sees the new owner
                     // and has_host() already cleared.
                     owner_changed(owner);
                     if (on_change_) on_change_();
                   });
  // KDE's watcher also says when a host goes.
  for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
    // An empty service name takes these signals from any sender. The SLOT string needs
    // hosts_changed to be a slot.
    connection_.connect(QString(), kStatusNotifierWatcherPath, kStatusNotifierWatcherInterface,
                        signal, this, SLOT(hosts_changed()));
  }
  // The bus itself answers this one at once; the watcher is asked without waiting.
  const QDBusReply<QString> owner =
      connection_.interface()->serviceOwner(kStatusNotifierWatcherService);
  // An error reply counts as no owner. The constructor does not call on_change_; the caller reads
  // the state afterwards.
  owner_changed(owner.isValid() ? owner.value() : QString());
}

StatusNotifierWatch::~StatusNotifierWatch() = default;

void StatusNotifierWatch::owner_changed(const QString& owner) {
  owner_ = owner;
  ++generation_;
  // The number is raised even when there is no watcher, so any answer still pending for the old
  // owner is dropped.
  ++question_;
  has_host_ = false;
  if (has_watcher()) ask_for_host();
}

void StatusNotifierWatch::hosts_changed() {
  if (!has_watcher()) return;
  // The change is reported now, while has_host() is empty, and again once the answer arrives.
  ask_for_host();
  if (on_change_) on_change_();
}

void StatusNotifierWatch::ask_for_host() {
  has_host_.reset();
  const std::uint64_t question = ++question_;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kStatusNotifierWatcherService, kStatusNotifierWatcherPath,
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QString(kStatusNotifierWatcherInterface)
      << QStringLiteral("IsStatusNotifierHostRegistered");
  // The call must not start the watcher through bus activation.
  get.setAutoStartService(false);
  auto* pending =
      new QDBusPendingCallWatcher(connection_.asyncCall(get, kStatusNotifierCallTimeoutMs), this);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, this,
                   [this, question](QDBusPendingCallWatcher* done) {
                     // Scheduled before the check, so stale watchers are freed too.
                     done->deleteLater();
                     if (question != question_) return;
                     const QDBusPendingReply<QDBusVariant> reply = *done;
                     // An error, including the 2000 ms timeout, counts as no host.
                     has_host_ = !reply.isError() && reply.value().variant().toBool();
                     if (on_change_) on_change_();
                   });
}

}  // namespace platform::ui
