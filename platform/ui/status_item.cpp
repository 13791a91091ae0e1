#include "platform/ui/status_item.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "platform/core/log.h"

namespace platform::ui {

namespace {
constexpr int kFallbackMargin = 4;  // around the icon in the stand-in window
}

class StatusItem::FallbackWindow final : public QWidget {
 public:
  explicit FallbackWindow(StatusItem& item)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
        item_(item) {
    setWindowTitle(QGuiApplication::applicationDisplayName());
  }

  void place() {
    const QSize icon =
        item_.icon_.isNull() ? QSize(22, 22) : item_.icon_.deviceIndependentSize().toSize();
    const QSize size(icon.width() + 2 * kFallbackMargin, icon.height() + 2 * kFallbackMargin);
    setFixedSize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.right() + 1 - size.width(), area.top());
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // An opaque panel-like square: a see-through window is black without a compositor.
    painter.fillRect(rect(), palette().window());
    const QSizeF icon = item_.icon_.deviceIndependentSize();
    const QPointF origin((width() - icon.width()) / 2.0, (height() - icon.height()) / 2.0);
    painter.drawPixmap(origin, item_.icon_);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) item_.click();
  }

 private:
  StatusItem& item_;
};

StatusItem::StatusItem(ClickHandler on_click, std::chrono::milliseconds tray_check_interval)
    : on_click_(std::move(on_click)) {
  tray_icon_ = std::make_unique<QSystemTrayIcon>();
  tray_icon_->setToolTip(QGuiApplication::applicationDisplayName());
  QObject::connect(
      tray_icon_.get(), &QSystemTrayIcon::activated,
      [this](QSystemTrayIcon::ActivationReason reason) {
        // Each press of the left button, also the second of a quick pair.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) click();
      });
  tray_check_.setInterval(tray_check_interval);
  QObject::connect(&tray_check_, &QTimer::timeout, [this] { check_tray(); });
  tray_check_.start();
  use_tray(QSystemTrayIcon::isSystemTrayAvailable());
}

StatusItem::~StatusItem() = default;

void StatusItem::set_icon(const QPixmap& icon) {
  icon_ = icon;
  tray_icon_->setIcon(QIcon(icon));
  if (in_tray_ && !tray_icon_->isVisible()) tray_icon_->show();
  if (fallback_) {
    fallback_->place();
    fallback_->update();
  }
}

QRect StatusItem::geometry() const {
  if (in_tray_) return tray_icon_->geometry();
  return fallback_ ? fallback_->frameGeometry() : QRect();
}

QWidget* StatusItem::fallback_window() const {
  return fallback_.get();
}

void StatusItem::click() {
  if (on_click_) on_click_();
}

void StatusItem::check_tray() {
  const bool available = QSystemTrayIcon::isSystemTrayAvailable();
  if (available != in_tray_) use_tray(available);
}

void StatusItem::use_tray(bool tray) {
  in_tray_ = tray;
  if (tray) {
    fallback_.reset();
    if (!icon_.isNull()) tray_icon_->show();  // else once it has its icon
    if (placed_) core::system_log("A tray appeared: the status item is in it");
  } else {
    tray_icon_->hide();
    fallback_ = std::make_unique<FallbackWindow>(*this);
    fallback_->place();
    fallback_->show();
    core::system_log(
        "The desktop has no tray: the status item is a window at the top-right corner");
  }
  placed_ = true;
}

}  // namespace platform::ui
