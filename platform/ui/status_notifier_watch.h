#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace platform::ui {

// Follows whether the session bus has a StatusNotifierItem host: a StatusNotifierWatcher
// (org.kde.StatusNotifierWatcher) that says a host is registered with it. The watcher's name
// coming and going (NameOwnerChanged) and its host signals make it ask again; every change is
// reported. A watcher that does not answer in time counts as having no host. Main thread only.
class StatusNotifierWatch final : public QObject {
  Q_OBJECT

 public:
  using ChangeHandler = std::function<void()>;

  // Knows at once whether the watcher's name has an owner; whether it has a host comes later.
  StatusNotifierWatch(QDBusConnection connection, ChangeHandler on_change);
  ~StatusNotifierWatch() override;

  // Whether the watcher's name has an owner, as last heard.
  bool has_watcher() const { return !owner_.isEmpty(); }
  // Whether that watcher has a host; nothing while it is being asked.
  std::optional<bool> has_host() const { return has_host_; }
  // Changes with each new owner of the watcher's name: an item registers again with a new one.
  std::uint64_t watcher_generation() const { return generation_; }

 private slots:
  void hosts_changed();

 private:
  void owner_changed(const QString& owner);
  void ask_for_host();

  QDBusConnection connection_;
  ChangeHandler on_change_;
  QDBusServiceWatcher service_watcher_;
  QString owner_;
  std::optional<bool> has_host_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t question_ = 0;  // the answer to an older question is dropped
};

}  // namespace platform::ui
