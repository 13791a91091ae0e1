/*
 * Keeps one copy per session through the session bus. claim first exports this object's Activate
 * slot at the name's path, then tries to own the name without queueing or replacement. The winner
 * keeps both until destruction; a loser withdraws its object and calls Activate on the owner,
 * blocking for up to five seconds. Any bus failure lets the copy run unguarded.
 */
#include "platform/ui/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "platform/core/log.h"

namespace platform::ui {

namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
// A running copy answers at once; one that does not is not waited for long.
constexpr int kHandOverTimeoutMs = 5000;

}  // namespace

SingleInstance::SingleInstance(const std::string& bus_name, std::function<void()> on_activate)
    : bus_name_(QString::fromStdString(bus_name)),
      object_path_("/" + QString(bus_name_).replace('.', '/')),
      on_activate_(std::move(on_activate)) {}

SingleInstance::~SingleInstance() {
  // On every path that does not keep the name, claim has already withdrawn the object, so there is
  // nothing to undo.
  if (!registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(bus_name_);
  bus.unregisterObject(object_path_);
}

SingleInstance::Role SingleInstance::claim() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) {
    core::system_log("No session bus: more than one copy of the application may run");
    return Role::unguarded;
  }
  // The object is there before the name, so a launch that finds the name can always reach it.
  if (!bus.registerObject(object_path_, this, QDBusConnection::ExportAllSlots)) {
    core::system_log("Could not offer the running copy on the session bus");
    return Role::unguarded;
  }
  auto reply =
      bus.interface()->registerService(bus_name_, QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    registered_ = true;
    return Role::first;
  }
  // The object is withdrawn whether the name was taken or the call failed, so only the owner
  // exports it.
  bus.unregisterObject(object_path_);
  if (!reply.isValid()) {
    core::system_log("Could not take the application's name on the session bus: " +
                     reply.error().message().toStdString());
    return Role::unguarded;
  }
  // The role stays handed_over even without an answer, since the name has an owner.
  if (!hand_over())
    core::system_log("Another copy of the application is running but did not answer");
  return Role::handed_over;
}

bool SingleInstance::hand_over() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(bus_name_, object_path_, kInterface, "Activate");
  // Activate's one argument is the platform-data dictionary; an empty map is sent.
  call << QVariantMap();
  QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, kHandOverTimeoutMs);
  // Only a reply counts; an error or a timeout is a failure.
  return answer.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate(const QVariantMap&) {
  if (on_activate_) on_activate_();
}

}  // namespace platform::ui
