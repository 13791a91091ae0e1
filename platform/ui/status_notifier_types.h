#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QString>

namespace platform::ui {

// Where the StatusNotifierWatcher of the session answers.
inline constexpr const char* kStatusNotifierWatcherService = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kStatusNotifierWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kStatusNotifierWatcherInterface = "org.kde.StatusNotifierWatcher";
// How long a call to the watcher may take before it counts as unanswered.
inline constexpr int kStatusNotifierCallTimeoutMs = 2000;

// One picture of a StatusNotifierItem, as the protocol sends it: its size in pixels and its
// pixels as ARGB32 in network byte order, row after row.
struct StatusNotifierPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;

  static StatusNotifierPixmap from(const QPixmap& pixmap);
  // The picture again; null when the bytes do not fill the size.
  QImage to_image() const;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// An item's tool tip: an icon (a theme name or pictures), a title and a description.
struct StatusNotifierToolTip {
  QString icon_name;
  StatusNotifierPixmaps icon_pixmaps;
  QString title;
  QString description;
};

// Makes the types above known to QtDBus; any number of calls.
void register_status_notifier_types();

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& tool_tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& tool_tip);

}  // namespace platform::ui

Q_DECLARE_METATYPE(platform::ui::StatusNotifierPixmap)
Q_DECLARE_METATYPE(platform::ui::StatusNotifierToolTip)
