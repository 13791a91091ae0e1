#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

namespace quorbly::test_support {

// A StatusNotifierWatcher with a host in it, as a panel would run, written for tests from the
// protocol alone. It takes the watcher's name on the session bus, keeps the items that register,
// reads each item's properties as a host does (when it registers and when it says its picture,
// tool tip, title or status changed) and reports them to `report_folder`: "item.json" with the
// properties and "icon.png" with the item's first picture, each written whole. It activates an
// item when asked over its own test interface.
class TestWatcher final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered_items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ is_host_registered)
  Q_PROPERTY(int ProtocolVersion READ protocol_version)

 public:
  // `with_host`: false stands for a watcher whose panel is not running.
  TestWatcher(QDBusConnection connection, QString report_folder, bool with_host);

  QStringList registered_items() const { return items_; }
  bool is_host_registered() const { return with_host_; }
  int protocol_version() const { return 0; }

  // The test's side: Activate(x, y) on the last registered item, as a click on it would.
  void activate_item(int x, int y);

 public slots:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service);
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service);

 signals:
  Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
  Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
  Q_SCRIPTABLE void StatusNotifierHostRegistered();

 private slots:
  void read_item();

 private:
  void item_gone(const QString& service);
  void write_report(const QByteArray& name, const QByteArray& contents);

  QDBusConnection connection_;
  QDir report_folder_;
  bool with_host_;
  QStringList items_;
  QString service_;  // the last registered item's bus name
  QString path_;
  QDBusServiceWatcher item_watcher_;
  int registrations_ = 0;
  int reads_ = 0;
};

}  // namespace quorbly::test_support
