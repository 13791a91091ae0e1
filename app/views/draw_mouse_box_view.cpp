/*
 * Implements the drag-to-select view of the area-selection panel. On construction it shows the
 * dimmed screen and a hint. The press removes the hint and creates the size label and the red
 * selection frame. Each drag recomputes the rectangle and moves the frame, the label and any open
 * webcam preview. The release reports the rectangle through the weak delegate. Qt's y-down event
 * positions are flipped into the y-up points that every rectangle here uses.
 */
#include "app/views/draw_mouse_box_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/views/camera_preview_window_controller.h"
#include "platform/ui/appearance.h"
#include "platform/ui/view_geometry.h"

namespace quorbly {

using platform::ui::Appearance;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Rect;
using platform::ui::TextField;
using platform::ui::ViewGeometry;

namespace {

// A white, plain text over the dimmed screen.
TextField* white_label(QWidget* parent, const Rect& frame, const Font& font) {
  // Borderless, transparent and read-only, so it reads as plain text over the dimming.
  auto* label = new TextField(parent);
  ViewGeometry::set_frame(label, frame);
  label->set_bezeled(false);
  label->set_draws_background(false);
  label->set_editable(false);
  label->set_selectable(false);
  label->set_text_font(Appearance::font(font));
  label->set_text_color(Color::white(1.0));
  // The view takes every press and drag, wherever it lands.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// A whole number as text, without going through an integer type.
std::string whole(double value) {
  char text[400];  // room for the largest double's digits
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

DrawMouseBoxView::DrawMouseBoxView(const Rect& frame, QImage background, QWidget* parent)
    : QWidget(parent), background_(std::move(background)) {
  resize(int(frame.width), int(frame.height));
  setCursor(Qt::CrossCursor);
  setMouseTracking(false);
  // On a 1920x1080 screen the hint spans x 710 to 1160 and y 510 to 570.
  const Rect hint{frame.width / 2 - 250, frame.height / 2 - 30, 450, 60};
  label_bg_ = new GradientView(this);
  label_bg_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The backdrop is the hint's frame moved 15 points higher (y up).
  ViewGeometry::set_frame(label_bg_, Rect{hint.x, hint.y + 15, hint.width, hint.height});
  label_bg_->set_starting_color(Color::hsb(0.3, 0.01, 0.1, 0.3));
  directions_label_ = white_label(this, hint, Font::named("HelveticaNeue", 21));
  directions_label_->set_alignment(platform::ui::TextAlignment::center);
  directions_label_->set_string_value("Click and drag to select recording area");
  // Raised so the label draws above the backdrop made before it.
  directions_label_->raise();
}

Rect DrawMouseBoxView::rect_between(QPointF a, QPointF b) {
  // Example: a press at (300, 200) and a release at (100, 50) give x 100, y 50, width 200, height
  // 150.
  return {std::min(a.x(), b.x()), std::min(a.y(), b.y()),
          std::max(a.x(), b.x()) - std::min(a.x(), b.x()),
          std::max(a.y(), b.y()) - std::min(a.y(), b.y())};
}

std::string DrawMouseBoxView::dimension_text(const Rect& rect) {
  // Rounded in floating point: a value out of range never reaches an integer conversion.
  return whole(std::round(rect.width)) + "x" + whole(std::round(rect.height));
}

void DrawMouseBoxView::mouse_down(QPointF location) {
  // The hint and its backdrop go on the first press and their pointers are cleared; on later
  // presses the deletes are of null, which does nothing.
  delete directions_label_;
  directions_label_ = nullptr;
  delete label_bg_;
  label_bg_ = nullptr;
  mouse_down_point = location;
  pressed_ = true;
  dimension_label_ = white_label(this, Rect{10, 10, 200, 20}, Font::named("HelveticaNeue", 15));
  dimension_label_->set_alignment(platform::ui::TextAlignment::right);
  dimension_label_->show();
  selection_view_ = new QWidget(this);
  selection_view_->setAttribute(Qt::WA_TransparentForMouseEvents);
  selection_view_->setObjectName("selection_view");
  selection_view_->setStyleSheet("#selection_view { border: 2px solid rgb(255, 0, 0); }");
  selection_view_->setAttribute(Qt::WA_StyledBackground);
  // 1x1 in the corner until the first drag gives it the real rectangle.
  ViewGeometry::set_frame(selection_view_, Rect{0, 0, 1, 1});
  selection_view_->show();
}

void DrawMouseBoxView::mouse_dragged(QPointF location) {
  // Drags without a preceding left press are ignored.
  if (!pressed_) return;
  selection_rect = rect_between(mouse_down_point, location);
  ViewGeometry::set_frame(selection_view_, selection_rect);
  update_label_position();
  update_camera_preview_position();
}

void DrawMouseBoxView::mouse_up(QPointF location) {
  if (!pressed_) return;
  pressed_ = false;
  const Rect rect = rect_between(mouse_down_point, location);
  // Goes through the weak delegate, so a release after the selector is gone does nothing.
  platform::core::bind_weak(delegate, [rect](ScreenAreaSelector& selector) {
    selector.draw_mouse_box_view({rect.x, rect.y, rect.width, rect.height});
  })();
}

void DrawMouseBoxView::update_camera_preview_position() {
  // With no preview getter set, no preview follows the rectangle.
  if (!cam_preview) return;
  CameraPreviewWindowController& preview = cam_preview();
  if (preview.is_open()) {
    preview.move_to_area(
        {selection_rect.x, selection_rect.y, selection_rect.width, selection_rect.height});
  }
}

void DrawMouseBoxView::update_label_position() {
  dimension_label_->set_string_value(dimension_text(selection_rect));
  const QPointF origin = new_label_point();
  ViewGeometry::set_frame(dimension_label_, Rect{origin.x(), origin.y(), 200, 20});
}

QPointF DrawMouseBoxView::new_label_point() const {
  // The label's right edge sits 8 points inside the rectangle's right edge and 8 points above its
  // bottom: for x 100 and width 400, the label's x is 292.
  return {selection_rect.x + selection_rect.width - 200 - 8, selection_rect.y + 8};
}

QPointF DrawMouseBoxView::location_of(const QMouseEvent* event) const {
  // Qt positions grow downward; subtracting from the height makes y point up: in a 1080-high view,
  // a click at Qt y 80 is y 1000.
  return {event->position().x(), height() - event->position().y()};
}

void DrawMouseBoxView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!background_.isNull()) {
    painter.drawImage(rect(), background_);
  } else {
    // Source mode makes the fill below replace the window's pixels instead of blending, so the
    // translucent window shows the screen behind it at 20% black.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
  }
  // The panel's dimming: black at 0.2.
  painter.fillRect(rect(), QColor(0, 0, 0, 51));
}

void DrawMouseBoxView::mousePressEvent(QMouseEvent* event) {
  // Only the left button starts, drags or ends a selection.
  if (event->button() == Qt::LeftButton) mouse_down(location_of(event));
}

void DrawMouseBoxView::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) mouse_dragged(location_of(event));
}

void DrawMouseBoxView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) mouse_up(location_of(event));
}

}  // namespace quorbly
