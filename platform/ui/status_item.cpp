#include "platform/ui/status_item.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>

#include "platform/core/log.h"
#include "platform/ui/stand_in_window.h"
#include "platform/ui/status_notifier_item.h"
#include "platform/ui/status_notifier_watch.h"
#include "platform/ui/x11_tray_watch.h"

namespace platform::ui {

namespace {

// Qt decides once per process, when it first looks for a tray, whether QSystemTrayIcon talks to a
// StatusNotifierWatcher or docks in the X11 tray, and keeps that choice. Made while no watcher is
// on the bus, it docks for good, which is what the item wants of it: true once so made.
bool qt_tray_docks_in_x11 = false;

// A host gives the click's place in the screen's pixels; Qt places windows in device-independent
// pixels, which differ on a scaled screen (each screen scales from its own top-left corner).
QPoint from_screen_pixels(QPoint point) {
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect geometry = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    const QRect pixels(geometry.topLeft(), (QSizeF(geometry.size()) * ratio).toSize());
    if (pixels.contains(point)) return geometry.topLeft() + (point - geometry.topLeft()) / ratio;
  }
  return point;
}

}  // namespace

StatusItem::StatusItem(ClickHandler on_click, core::UserDefaults* defaults,
                       std::chrono::milliseconds tray_check_interval)
    : on_click_(std::move(on_click)), defaults_(defaults) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  status_notifier_ = std::make_unique<StatusNotifierItem>(
      bus, [this](std::optional<QPoint> position) { activated(position); });
  watch_ = std::make_unique<StatusNotifierWatch>(bus, [this] { check_tray(); });
  x11_tray_watch_ = std::make_unique<X11TrayWatch>([this] { check_tray(); });
  // Only an X11 tray comes unannounced, and only where its changes cannot be watched.
  const bool x11 = QGuiApplication::platformName().compare("xcb", Qt::CaseInsensitive) == 0;
  if (x11 && !x11_tray_watch_->is_watching()) {
    tray_check_.setInterval(tray_check_interval);
    QObject::connect(&tray_check_, &QTimer::timeout, [this] { check_tray(); });
    tray_check_.start();
  }
  check_tray();
}

StatusItem::~StatusItem() = default;

void StatusItem::set_icon(const QPixmap& icon) {
  icon_ = icon;
  // Kept current in every place, ready for a move.
  status_notifier_->set_icon(icon);
  if (tray_icon_) {
    tray_icon_->setIcon(QIcon(icon));
    if (place_ == Place::tray && !tray_icon_->isVisible()) tray_icon_->show();
  }
  if (stand_in_) stand_in_->set_icon(icon);
}

QRect StatusItem::geometry() const {
  switch (place_) {
    case Place::status_notifier:
      return activation_point_ ? QRect(*activation_point_, QSize(1, 1)) : QRect();
    case Place::tray:
      return tray_icon_->geometry();
    case Place::stand_in:
      return stand_in_->frameGeometry();
    case Place::none:
      break;
  }
  return QRect();
}

QWidget* StatusItem::fallback_window() const {
  return stand_in_.get();
}

QString StatusItem::status_notifier_service() const {
  return status_notifier_->is_exported() ? status_notifier_->service() : QString();
}

void StatusItem::click() {
  if (on_click_) on_click_();
}

void StatusItem::activated(std::optional<QPoint> position) {
  activation_point_.reset();
  if (position) activation_point_ = from_screen_pixels(*position);
  click();
}

void StatusItem::check_tray() {
  Place next = Place::stand_in;
  if (watch_->has_watcher() && status_notifier_->is_exported() &&
      refused_generation_ != watch_->watcher_generation()) {
    const std::optional<bool> host = watch_->has_host();
    if (!host) return;  // being asked: the answer decides
    if (*host) next = Place::status_notifier;
  }
  if (next == Place::stand_in && x11_tray_available()) next = Place::tray;
  if (next != place_) {
    use(next);
  } else if (place_ == Place::status_notifier &&
             registered_generation_ != watch_->watcher_generation()) {
    register_with_watcher();  // a watcher that started again knows nothing of the item
  }
}

bool StatusItem::x11_tray_available() {
  if (watch_->has_watcher() && !qt_tray_docks_in_x11) return false;
  const bool available = QSystemTrayIcon::isSystemTrayAvailable();
  qt_tray_docks_in_x11 = true;
  return available;
}

void StatusItem::use(Place place) {
  const bool moved = place_ != Place::none;
  place_ = place;
  activation_point_.reset();
  if (place != Place::tray && tray_icon_) tray_icon_->hide();
  if (place != Place::stand_in) stand_in_.reset();
  switch (place) {
    case Place::status_notifier:
      register_with_watcher();
      core::system_log("A StatusNotifierItem host is on the session bus: the status item is there");
      break;
    case Place::tray:
      if (!tray_icon_) {
        tray_icon_ = std::make_unique<QSystemTrayIcon>();
        tray_icon_->setToolTip(QGuiApplication::applicationDisplayName());
        QObject::connect(
            tray_icon_.get(), &QSystemTrayIcon::activated,
            [this](QSystemTrayIcon::ActivationReason reason) {
              // Each press of the left button, also the second of a quick pair.
              if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                click();
            });
      }
      if (!icon_.isNull()) {
        tray_icon_->setIcon(QIcon(icon_));
        tray_icon_->show();  // else once it has its icon
      }
      if (moved) core::system_log("A tray appeared: the status item is in it");
      break;
    case Place::stand_in:
      stand_in_ = std::make_unique<StandInWindow>([this] { click(); }, defaults_);
      stand_in_->set_icon(icon_);
      stand_in_->show();
      core::system_log("The desktop has no tray: the status item is a window of its own");
      break;
    case Place::none:
      break;
  }
}

void StatusItem::register_with_watcher() {
  const std::uint64_t generation = watch_->watcher_generation();
  registered_generation_ = generation;
  status_notifier_->register_with_watcher(
      [this, generation](bool registered, const QString& error) {
        if (registered) return;
        core::system_log("The StatusNotifierItem host did not take the status item: " +
                         error.toStdString());
        refused_generation_ = generation;
        check_tray();
      });
}

}  // namespace platform::ui
