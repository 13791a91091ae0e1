/*
 * Puts the application's StatusNotifierItem on the session bus and answers the hosts' reads and
 * calls on it. The constructor picks a per-process bus name, exports the object and then claims
 * the name. Only when both succeed is the item exported, and only then do icon changes emit
 * NewIcon and the destructor undo the export. register_with_watcher sends the name to the watcher
 * asynchronously and reports its answer through a callback.
 */
#include "platform/ui/status_notifier_item.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

#include "platform/core/log.h"

namespace platform::ui {

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, ActivateHandler on_activate)
    : connection_(std::move(connection)), on_activate_(std::move(on_activate)) {
  register_status_notifier_types();
  // The name hosts expect of an item: one per item of the process.
  static int items = 0;
  // The count is shared by all items of the process and never reused, so the second item of
  // process 4321 is named org.kde.StatusNotifierItem-4321-2.
  service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++items);
  if (!connection_.isConnected()) return;
  if (!connection_.registerObject(
          kPath, this,
          QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties)) {
    core::system_log("The status item could not be put on the session bus: " +
                     connection_.lastError().message().toStdString());
    return;
  }
  // The name is claimed only once the object is in place. If the name cannot be taken, the object
  // is removed again so nothing stays half exported.
  if (!connection_.registerService(service_)) {
    core::system_log("The status item could not take its name on the session bus: " +
                     connection_.lastError().message().toStdString());
    connection_.unregisterObject(kPath);
    return;
  }
  exported_ = true;
}

StatusNotifierItem::~StatusNotifierItem() {
  if (!exported_) return;
  // The watcher forgets the item when its name goes.
  connection_.unregisterService(service_);
  connection_.unregisterObject(kPath);
}

void StatusNotifierItem::set_icon(const QPixmap& icon) {
  // A null picture gives an empty list, so hosts see no IconPixmap; any other picture gives a list
  // of one.
  icon_ = icon.isNull() ? StatusNotifierPixmaps{}
                        : StatusNotifierPixmaps{StatusNotifierPixmap::from(icon)};
  if (exported_) emit NewIcon();
}

void StatusNotifierItem::register_with_watcher(RegisteredHandler on_answer) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      kStatusNotifierWatcherService, kStatusNotifierWatcherPath, kStatusNotifierWatcherInterface,
      QStringLiteral("RegisterStatusNotifierItem"));
  call << service_;
  // Without autostart the bus launches no watcher to take the call, so with none running the call
  // fails and the answer reports it.
  call.setAutoStartService(false);
  auto* pending =
      new QDBusPendingCallWatcher(connection_.asyncCall(call, kStatusNotifierCallTimeoutMs), this);
  // Tied to this item: the answer is dropped with it.
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, this,
                   [on_answer = std::move(on_answer)](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     const QDBusPendingReply<> reply = *done;
                     // A reply without error counts as registered, and the error text is then
                     // empty.
                     if (on_answer) on_answer(!reply.isError(), reply.error().message());
                   });
}

QString StatusNotifierItem::id() const {
  return QCoreApplication::applicationName();
}

QString StatusNotifierItem::title() const {
  return QGuiApplication::applicationDisplayName();
}

StatusNotifierToolTip StatusNotifierItem::tool_tip() const {
  StatusNotifierToolTip tip;
  tip.title = title();
  return tip;
}

void StatusNotifierItem::Activate(int x, int y) {
  // Some hosts send (0, 0) when they do not know where the click was.
  if (on_activate_) on_activate_(x == 0 && y == 0 ? std::nullopt : std::optional(QPoint(x, y)));
}

void StatusNotifierItem::SecondaryActivate(int, int) {}

void StatusNotifierItem::ContextMenu(int, int) {}

void StatusNotifierItem::Scroll(int, const QString&) {}

}  // namespace platform::ui
