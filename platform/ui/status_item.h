#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace platform::ui {

// One item in the desktop's tray: an icon and a click (a press of the left button). When the
// desktop has no tray, a small frameless always-on-top window at the primary screen's top-right
// corner stands in for it, drawing the same icon and taking the same click; the tray takes over
// as soon as one appears (and the window comes back if it goes). Main thread only.
class StatusItem {
 public:
  using ClickHandler = std::function<void()>;

  explicit StatusItem(ClickHandler on_click,
                      std::chrono::milliseconds tray_check_interval = std::chrono::seconds(2));
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  void set_icon(const QPixmap& icon);
  const QPixmap& icon() const { return icon_; }

  // Where the item is on screen, in global coordinates; empty when the tray does not say.
  QRect geometry() const;
  bool in_tray() const { return in_tray_; }
  // The stand-in window, or null while the tray shows the item.
  QWidget* fallback_window() const;

  // As after a click.
  void click();

  // Looks again whether the desktop has a tray (a timer does this regularly).
  void check_tray();

 private:
  class FallbackWindow;

  void use_tray(bool tray);

  ClickHandler on_click_;
  QPixmap icon_;
  bool in_tray_ = false;
  bool placed_ = false;
  std::unique_ptr<QSystemTrayIcon> tray_icon_;
  std::unique_ptr<FallbackWindow> fallback_;
  QTimer tray_check_;
};

}  // namespace platform::ui
