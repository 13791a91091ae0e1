#include "platform/ui/stand_in_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <chrono>
#include <vector>

#include "platform/core/user_defaults.h"

namespace platform::ui {

namespace {
constexpr int kMargin = 8;  // around the picture and the name
constexpr auto kStoreDelay = std::chrono::milliseconds(500);
// What a title bar takes besides its title: the window's icon and its buttons.
constexpr int kTitleBarFurniture = 110;
}  // namespace

StandInWindow::StandInWindow(std::function<void()> on_click, core::UserDefaults* defaults)
    // A title and a minimize button; no close button, since closing would leave no way in.
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowMinimizeButtonHint),
      on_click_(std::move(on_click)),
      defaults_(defaults) {
  setWindowTitle(QGuiApplication::applicationDisplayName());
  store_timer_.setSingleShot(true);
  store_timer_.setInterval(kStoreDelay);
  QObject::connect(&store_timer_, &QTimer::timeout, [this] { store_origin(); });
  fit_contents();
  if (auto origin = remembered_origin()) {
    stored_origin_ = origin;
    move(*origin);
  }
}

StandInWindow::~StandInWindow() {
  if (store_timer_.isActive()) store_origin();
}

void StandInWindow::set_icon(const QPixmap& icon) {
  icon_ = icon;
  fit_contents();
  update();
}

std::optional<QPoint> StandInWindow::remembered_origin() const {
  if (!defaults_) return std::nullopt;
  const auto stored = defaults_->read_setting(kOriginSetting);
  const auto* values = stored ? std::get_if<std::vector<double>>(&*stored) : nullptr;
  if (!values || values->size() != 2) return std::nullopt;
  const QPoint origin(static_cast<int>((*values)[0]), static_cast<int>((*values)[1]));
  // A screen that has gone (a monitor unplugged) would leave the window out of reach.
  const QRect window(origin, frameGeometry().size());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().contains(window.topLeft() + QPoint(kMargin, kMargin)))
      return origin;
  }
  return std::nullopt;
}

void StandInWindow::fit_contents() {
  const QSize icon = icon_.isNull() ? QSize(22, 22) : icon_.deviceIndependentSize().toSize();
  const int text = fontMetrics().horizontalAdvance(windowTitle());
  // The window manager's title bar shows the name as well, often in bold: the window is wide
  // enough for the whole name there, not only in its own picture.
  QFont title_font = font();
  title_font.setBold(true);
  const int title_bar =
      QFontMetrics(title_font).horizontalAdvance(windowTitle()) * 5 / 4 + kTitleBarFurniture;
  setFixedSize(std::max(kMargin + icon.width() + kMargin + text + 2 * kMargin, title_bar),
               std::max(icon.height(), fontMetrics().height()) + 2 * kMargin);
}

void StandInWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Opaque: a see-through window is black without a compositor.
  painter.fillRect(rect(), palette().window());
  const QSizeF icon = icon_.deviceIndependentSize();
  painter.drawPixmap(QPointF(kMargin, (height() - icon.height()) / 2.0), icon_);
  painter.setPen(palette().windowText().color());
  const int left = kMargin + static_cast<int>(icon.width()) + kMargin;
  painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   windowTitle());
}

void StandInWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && on_click_) on_click_();
}

void StandInWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (defaults_ && isVisible() && pos() != stored_origin_) store_timer_.start();
}

void StandInWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  showMinimized();
}

void StandInWindow::store_origin() {
  store_timer_.stop();
  if (!defaults_ || pos() == stored_origin_) return;
  stored_origin_ = pos();
  defaults_->store_setting(kOriginSetting,
                           std::vector<double>{double(pos().x()), double(pos().y())});
}

}  // namespace platform::ui
