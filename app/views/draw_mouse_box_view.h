#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/lib/screen_area_selector.h"
#include "app/views/gradient_view.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/geometry.h"
#include "platform/ui/text_field.h"

namespace quorbly {

class CameraPreviewWindowController;

// The area selection panel's content: over the dimmed screen it shows the hint until the press,
// then the red rectangle being dragged out with its size, and on release hands the rectangle to
// its delegate. Coordinates are points from the view's bottom-left corner, which is the main
// screen's, since the panel covers the main screen exactly.
class DrawMouseBoxView : public QWidget {
 public:
  // `background`: the picture of the screen to dim, where windows cannot be translucent.
  DrawMouseBoxView(const platform::ui::Rect& frame, QImage background = {},
                   QWidget* parent = nullptr);

  platform::core::WeakPtr<ScreenAreaSelector> delegate;
  // The webcam preview that follows the rectangle while it is open (none: no preview).
  std::function<CameraPreviewWindowController&()> cam_preview;
  QPointF mouse_down_point;  // y up, like every point here
  platform::ui::Rect selection_rect;

  platform::ui::TextField* dimension_label() const { return dimension_label_; }
  platform::ui::TextField* directions_label() const { return directions_label_; }
  GradientView* label_bg() const { return label_bg_; }
  QWidget* selection_view() const { return selection_view_; }
  // The picture of the screen shown dimmed behind it; null where windows can be translucent.
  const QImage& background() const { return background_; }

  // The press, drags and the release, at points of the view.
  void mouse_down(QPointF location);
  void mouse_dragged(QPointF location);
  void mouse_up(QPointF location);

  // The rectangle between the press and a point, whatever the direction of the drag.
  static platform::ui::Rect rect_between(QPointF a, QPointF b);
  // The size label's text: width "x" height, each rounded to the nearest whole number.
  static std::string dimension_text(const platform::ui::Rect& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointF location_of(const QMouseEvent* event) const;
  void update_label_position();
  void update_camera_preview_position();
  QPointF new_label_point() const;

  QImage background_;
  bool pressed_ = false;
  platform::ui::TextField* directions_label_ = nullptr;
  GradientView* label_bg_ = nullptr;
  platform::ui::TextField* dimension_label_ = nullptr;
  QWidget* selection_view_ = nullptr;
};

}  // namespace quorbly
