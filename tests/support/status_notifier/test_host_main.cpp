// A StatusNotifierItem host for tests: `status_notifier_test_host REPORT_FOLDER [--no-host]` on
// the session bus of DBUS_SESSION_BUS_ADDRESS. It writes "ready" to the folder once it holds the
// watcher's name, and runs until it is stopped.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>

#include <cstdio>

#include "tests/support/status_notifier/test_watcher.h"
#include "tests/support/status_notifier/test_watcher_control.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() < 2) {
    std::fprintf(stderr, "usage: %s REPORT_FOLDER [--no-host]\n", argv[0]);
    return 2;
  }
  const QString folder = arguments.at(1);
  QDBusConnection bus = QDBusConnection::sessionBus();
  quorbly::test_support::TestWatcher watcher(bus, folder, !arguments.contains("--no-host"));
  quorbly::test_support::TestWatcherControl control(watcher);
  const auto everything =
      QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties;
  if (!bus.registerObject("/StatusNotifierWatcher", &watcher, everything) ||
      !bus.registerObject("/TestHost", &control, everything) ||
      !bus.registerService("org.kde.StatusNotifierWatcher")) {
    std::fprintf(stderr, "cannot serve the watcher: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  QFile ready(folder + "/ready");
  ready.open(QIODevice::WriteOnly);
  ready.close();
  return app.exec();
}
