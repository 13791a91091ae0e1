/*
 * Draws and hosts the webcam preview. The content view clips to a rounded rectangle inset by half
 * the border width. It fills that rectangle with white, or with the newest camera picture, then
 * strokes the white border on top. The window is a frameless, always-on-top, non-activating and
 * translucent top-level widget. It holds one content view at its full size and can be switched to
 * let input pass through to what lies below.
 */
#include "app/views/camera_preview_window.h"

#include <QPainter>
#include <QPainterPath>

#include <memory>

namespace quorbly {

CameraPreviewContentView::CameraPreviewContentView(QWidget* parent) : GradientView(parent) {
  set_starting_color(platform::ui::Color::white(1.0));
  setCursor(Qt::OpenHandCursor);
}

void CameraPreviewContentView::set_picture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

void CameraPreviewContentView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by half the border, so the 3-point stroke, which is centred on the path, stays inside
  // the widget: 1.5 points on each side.
  const QRectF bounds = QRectF(rect()).adjusted(kBorderWidth / 2, kBorderWidth / 2,
                                                -kBorderWidth / 2, -kBorderWidth / 2);
  QPainterPath rounded;
  rounded.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
  painter.save();
  painter.setClipPath(rounded);
  if (picture_.isNull()) {
    painter.fillRect(rect(), Qt::white);
  } else {
    // Filled with the picture, its proportions kept and the overflow cut off.
    const QSize fill = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target((width() - fill.width()) / 2, (height() - fill.height()) / 2, fill.width(),
                       fill.height());
    painter.drawImage(target, picture_);
  }
  // Restoring drops the clip, so the border's outer half is not cut away when it is drawn over the
  // picture's edge.
  painter.restore();
  painter.setPen(QPen(Qt::white, kBorderWidth));
  painter.drawPath(rounded);
}

std::unique_ptr<CameraPreviewWindow> CameraPreviewWindow::setup() {
  auto window = std::make_unique<CameraPreviewWindow>();
  window->setGeometry(20, 20, kWidth, kHeight);
  return window;
}

CameraPreviewWindow::CameraPreviewWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  content_ = new CameraPreviewContentView(this);
  content_->setGeometry(0, 0, kWidth, kHeight);
  resize(kWidth, kHeight);
}

void CameraPreviewWindow::set_ignores_mouse_events(bool ignores) {
  // Both the window and its content are set, so neither of them catches clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
  content_->setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
  // Changing a window's flags hides it.
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowTransparentForInput, ignores);
  if (visible) show();
}

bool CameraPreviewWindow::ignores_mouse_events() const {
  return testAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace quorbly
