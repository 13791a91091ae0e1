#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

#include "platform/ui/status_notifier_types.h"

namespace platform::ui {

// The application's item in a StatusNotifierItem host (KDE Plasma, GNOME's AppIndicator
// extension, Xfce's panel, waybar): an object at /StatusNotifierItem on the session bus under a
// name of its own, with the org.kde.StatusNotifierItem interface. It shows one picture (IconPixmap;
// no theme icon, so the picture is exactly what the application drew) and has no menu: the host's
// activation goes to the application with the click's position. Main thread only.
class StatusNotifierItem final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ window_id)
  Q_PROPERTY(QString IconThemePath READ no_name)
  Q_PROPERTY(QString IconName READ no_name)
  Q_PROPERTY(platform::ui::StatusNotifierPixmaps IconPixmap READ icon_pixmap)
  Q_PROPERTY(QString OverlayIconName READ no_name)
  Q_PROPERTY(platform::ui::StatusNotifierPixmaps OverlayIconPixmap READ no_pixmaps)
  Q_PROPERTY(QString AttentionIconName READ no_name)
  Q_PROPERTY(platform::ui::StatusNotifierPixmaps AttentionIconPixmap READ no_pixmaps)
  Q_PROPERTY(QString AttentionMovieName READ no_name)
  Q_PROPERTY(platform::ui::StatusNotifierToolTip ToolTip READ tool_tip)
  Q_PROPERTY(bool ItemIsMenu READ item_is_menu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

 public:
  static constexpr const char* kPath = "/StatusNotifierItem";

  // The host's (x, y): where the item was clicked, in the screen's pixels; none when the host
  // did not say.
  using ActivateHandler = std::function<void(std::optional<QPoint> position)>;
  // Whether the watcher took the item; the text of its refusal otherwise.
  using RegisteredHandler = std::function<void(bool registered, const QString& error)>;

  StatusNotifierItem(QDBusConnection connection, ActivateHandler on_activate);
  ~StatusNotifierItem() override;

  // False when the bus refused the object or its name (logged); such an item is never shown.
  bool is_exported() const { return exported_; }
  const QString& service() const { return service_; }

  // The picture hosts draw; they hear of a change through NewIcon.
  void set_icon(const QPixmap& icon);
  // Asks the StatusNotifierWatcher to show the item. The answer comes later; none comes once this
  // item is gone.
  void register_with_watcher(RegisteredHandler on_answer);

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const;
  QString title() const;
  QString status() const { return QStringLiteral("Active"); }
  int window_id() const { return 0; }
  QString no_name() const { return QString(); }
  StatusNotifierPixmaps icon_pixmap() const { return icon_; }
  StatusNotifierPixmaps no_pixmaps() const { return {}; }
  StatusNotifierToolTip tool_tip() const;
  bool item_is_menu() const { return false; }
  // The path hosts know as "no menu".
  QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

 public slots:
  Q_SCRIPTABLE void Activate(int x, int y);
  // A middle click, a right click and the wheel do nothing, as in the X11 tray.
  Q_SCRIPTABLE void SecondaryActivate(int x, int y);
  Q_SCRIPTABLE void ContextMenu(int x, int y);
  Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

 signals:
  Q_SCRIPTABLE void NewTitle();
  Q_SCRIPTABLE void NewIcon();
  Q_SCRIPTABLE void NewAttentionIcon();
  Q_SCRIPTABLE void NewOverlayIcon();
  Q_SCRIPTABLE void NewToolTip();
  Q_SCRIPTABLE void NewStatus(const QString& status);

 private:
  QDBusConnection connection_;
  ActivateHandler on_activate_;
  QString service_;
  bool exported_ = false;
  StatusNotifierPixmaps icon_;
};

}  // namespace platform::ui
