#pragma once

#include <QPixmap>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace platform::core {
class UserDefaults;
}

namespace platform::ui {

// The status item when the desktop has no tray: an ordinary window that the window manager
// manages, with the application's title and icon and an entry in the task list, showing the
// item's picture and the application's name and taking the item's click. It never stays on top
// of other windows, so it covers no one's controls; the user moves it where it suits, and it
// comes back there (the place is kept in the user's settings). Closing it minimizes it: it is the
// application's only way in. Main thread only.
class StandInWindow final : public QWidget {
 public:
  // The setting that keeps where the user left the window: its frame's top-left corner.
  static constexpr const char* kOriginSetting = "status_item_window_origin";

  // Without settings the window's place is left to the window manager and not kept.
  StandInWindow(std::function<void()> on_click, core::UserDefaults* defaults);
  ~StandInWindow() override;

  void set_icon(const QPixmap& icon);
  // Where the window goes when shown: its last place, when that is still on a screen.
  std::optional<QPoint> remembered_origin() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void fit_contents();
  void store_origin();

  std::function<void()> on_click_;
  core::UserDefaults* defaults_;
  QPixmap icon_;
  std::optional<QPoint> stored_origin_;
  // A drag moves the window many times: its place is written once it has come to rest.
  QTimer store_timer_;
};

}  // namespace platform::ui
