#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::core {
class UserDefaults;
}

namespace platform::ui {

class StandInWindow;
class StatusNotifierItem;
class StatusNotifierWatch;
class X11TrayWatch;

// One item in the desktop's tray: an icon and a click (a press of the left button). It goes where
// the desktop has room for it, and follows the desktop as that changes:
// - a StatusNotifierItem host on the session bus (KDE Plasma, GNOME's AppIndicator extension,
//   Xfce's panel, waybar): the item is registered with its watcher, and a click there says where
//   it was;
// - else an X11 (XEmbed) tray such as trayer or Xfce's: a QSystemTrayIcon;
// - else a window of its own (StandInWindow) that covers nothing.
// Main thread only.
class StatusItem {
 public:
  using ClickHandler = std::function<void()>;
  enum class Place { none, status_notifier, tray, stand_in };

  // `defaults` keeps where the user left the stand-in window; without it the window manager
  // places the window each time.
  explicit StatusItem(ClickHandler on_click, core::UserDefaults* defaults = nullptr,
                      std::chrono::milliseconds tray_check_interval = std::chrono::seconds(2));
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  void set_icon(const QPixmap& icon);
  const QPixmap& icon() const { return icon_; }

  // Where the item is on screen, in global coordinates; empty when the desktop does not say. In a
  // StatusNotifierItem host, the point of its last click.
  QRect geometry() const;
  Place place() const { return place_; }
  // Whether the item sits on a panel (a tray or a host's), not in a window of its own.
  bool is_on_panel() const { return place_ == Place::status_notifier || place_ == Place::tray; }
  // In a tray of either kind.
  bool in_tray() const { return place_ == Place::status_notifier || place_ == Place::tray; }
  // The stand-in window, or null while a tray shows the item.
  QWidget* fallback_window() const;
  // The name the item has on the session bus, empty without one.
  QString status_notifier_service() const;

  // As after a click.
  void click();

  // Looks again where the item can go. Each change of the session bus's watcher and of the X11
  // tray has it done; where the X server cannot tell of the X11 tray's changes, a timer does it
  // every `tray_check_interval`.
  void check_tray();

 private:
  void activated(std::optional<QPoint> position);
  bool x11_tray_available();
  void use(Place place);
  void register_with_watcher();

  ClickHandler on_click_;
  core::UserDefaults* defaults_;
  QPixmap icon_;
  Place place_ = Place::none;
  std::optional<QPoint> activation_point_;
  std::unique_ptr<StatusNotifierItem> status_notifier_;
  std::unique_ptr<StatusNotifierWatch> watch_;
  std::unique_ptr<X11TrayWatch> x11_tray_watch_;
  std::uint64_t registered_generation_ = 0;
  std::uint64_t refused_generation_ = 0;  // the watcher that turned the item down
  std::unique_ptr<QSystemTrayIcon> tray_icon_;
  std::unique_ptr<StandInWindow> stand_in_;
  QTimer tray_check_;
};

}  // namespace platform::ui
