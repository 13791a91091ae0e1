#pragma once

#include <QRect>
#include <QWidget>

#include <optional>

#include "platform/ui/autoresizing_mask.h"
#include "platform/ui/frame.h"
#include "platform/ui/geometry.h"

namespace platform::ui {

// Frames in the platform's sense on Qt widgets. A frame is kept in doubles in the superview's
// coordinates (y from the bottom unless the superview is flipped) and becomes integer Qt
// geometry only when it is placed. When a view's size changes, its subviews are placed again:
// each keeps its frame, or follows its autoresizing mask.
class ViewGeometry {
 public:
  // The view's frame in its superview's coordinates.
  static Rect frame(const QWidget* view);
  // The size of the view's bounds (its own coordinate system).
  static Size bounds_size(const QWidget* view);
  static void set_frame(QWidget* view, const Rect& frame);
  // Sets the frame from a style value; false (with the reason) when it cannot be worked out.
  static bool set_frame(QWidget* view, const Frame& frame, std::string* error);

  static bool is_flipped(const QWidget* view);
  static void set_flipped(QWidget* view, bool flipped);
  static AutoresizingMask autoresizing_mask(const QWidget* view);
  static void set_autoresizing_mask(QWidget* view, AutoresizingMask mask);
  static void set_autoresizes_subviews(QWidget* view, bool autoresizes);

  // The integer Qt rectangle of a frame inside a superview of the given size.
  static QRect to_qt(const Rect& frame, Size superview, bool superview_flipped);
  static Rect from_qt(const QRect& geometry, Size superview, bool superview_flipped);

  // Places the view's subviews again when its size changed since they were last placed (for
  // sizes changed by Qt itself: windows, layouts). Called from the engine's resize watcher.
  static void update_subviews(QWidget* view);

 private:
  static void place(QWidget* view, const Rect& frame);
  static void watch(QWidget* view);
};

}  // namespace platform::ui
