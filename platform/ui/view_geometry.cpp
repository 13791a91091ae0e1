/*
 * Stores each view's frame as doubles in its ViewState and turns it into Qt geometry only when
 * placing, counting y from the bottom unless the superview is flipped. place records the frame and
 * sets the geometry; then, when the size changed, update_subviews places every framed child again
 * against the old and new bounds, following its autoresizing mask. A ResizeWatcher on parents
 * sends sizes that Qt changes by itself through the same path.
 */
#include "platform/ui/view_geometry.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "platform/ui/autoresizer.h"
#include "platform/ui/frame_rule.h"
#include "platform/ui/view_state.h"

namespace platform::ui {

namespace {

// Rounds half away from zero: 2.5 gives 3, -2.5 gives -3.
int whole(double value) {
  return static_cast<int>(std::lround(value));
}

QSize qt_size(Size size) {
  return QSize(std::max(0, whole(size.width)), std::max(0, whole(size.height)));
}

// Places subviews again when Qt changes a view's size behind the engine's back.
class ResizeWatcher : public QObject {
 public:
  static ResizeWatcher& instance() {
    static ResizeWatcher* watcher = new ResizeWatcher;  // lives for the whole run
    return *watcher;
  }
  // Returns false so the widget still handles its own resize.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      if (auto* widget = dynamic_cast<QWidget*>(object)) ViewGeometry::update_subviews(widget);
    }
    return false;
  }
};

}  // namespace

bool ViewGeometry::is_flipped(const QWidget* view) {
  const ViewState* state = ViewState::of(view);
  return state && state->flipped;
}

void ViewGeometry::set_flipped(QWidget* view, bool flipped) {
  ViewState::ensure(view).flipped = flipped;
}

AutoresizingMask ViewGeometry::autoresizing_mask(const QWidget* view) {
  const ViewState* state = ViewState::of(view);
  return state ? state->autoresizing_mask : AutoresizingMask{};
}

void ViewGeometry::set_autoresizing_mask(QWidget* view, AutoresizingMask mask) {
  ViewState::ensure(view).autoresizing_mask = mask;
  if (view->parentWidget()) watch(view->parentWidget());
}

void ViewGeometry::set_autoresizes_subviews(QWidget* view, bool autoresizes) {
  ViewState::ensure(view).autoresizes_subviews = autoresizes;
}

QRect ViewGeometry::to_qt(const Rect& frame, Size superview, bool superview_flipped) {
  // In a 100-high unflipped superview, y 10 and height 30 put the top at 100 - 10 - 30 = 60.
  double top = superview_flipped ? frame.y : superview.height - frame.y - frame.height;
  int left = whole(frame.x);
  // Edges are rounded, not the width, so touching frames stay touching: x 0.4 and width 1.2 give
  // left 0, right 2, width 2.
  int right = whole(frame.x + frame.width);
  int top_edge = whole(top);
  int bottom = whole(top + frame.height);
  return QRect(left, top_edge, std::max(0, right - left), std::max(0, bottom - top_edge));
}

Rect ViewGeometry::from_qt(const QRect& geometry, Size superview, bool superview_flipped) {
  double y = superview_flipped ? geometry.y() : superview.height - geometry.y() - geometry.height();
  return Rect{double(geometry.x()), y, double(geometry.width()), double(geometry.height())};
}

Size ViewGeometry::bounds_size(const QWidget* view) {
  const ViewState* state = ViewState::of(view);
  // The stored fractional size counts only while Qt's size still matches its rounding.
  if (state && state->frame && qt_size(state->frame->size()) == view->size()) {
    return state->frame->size();
  }
  return Size{double(view->width()), double(view->height())};
}

Rect ViewGeometry::frame(const QWidget* view) {
  const QWidget* parent = view->parentWidget();
  const ViewState* state = ViewState::of(view);
  Size superview = parent ? bounds_size(parent) : Size{};
  // A root is read as flipped in a zero superview, so from_qt returns its Qt geometry unchanged.
  bool flipped = parent ? is_flipped(parent) : true;
  if (state && state->frame) {
    QRect expected = parent ? to_qt(*state->frame, superview, flipped)
                            : QRect(view->pos(), qt_size(state->frame->size()));
    // The stored doubles are returned while Qt has not moved the view, so fractions survive.
    if (expected == view->geometry()) return *state->frame;
  }
  return from_qt(view->geometry(), superview, flipped);
}

void ViewGeometry::place(QWidget* view, const Rect& frame) {
  ViewState& state = ViewState::ensure(view);
  Size old_size = bounds_size(view);
  state.frame = frame;
  if (QWidget* parent = view->parentWidget()) {
    view->setGeometry(to_qt(frame, bounds_size(parent), is_flipped(parent)));
  } else {
    view->resize(qt_size(frame.size()));  // a window places its own root
  }
  // The first placement always places the subviews, taking the old size as their baseline.
  if (old_size != frame.size() || !state.laid_out_size) {
    if (!state.laid_out_size) state.laid_out_size = old_size;
    update_subviews(view);
  }
}

void ViewGeometry::set_frame(QWidget* view, const Rect& frame) {
  // Subviews placed before a size change Qt made must follow it before this one is placed.
  if (QWidget* parent = view->parentWidget()) {
    watch(parent);
    update_subviews(parent);
  }
  place(view, frame);
}

bool ViewGeometry::set_frame(QWidget* view, const Frame& frame, std::string* error) {
  std::optional<Size> superview;
  if (QWidget* parent = view->parentWidget()) {
    // The parent catches up with any size Qt gave it before a frame is resolved against it.
    update_subviews(parent);
    superview = bounds_size(parent);
  }
  FrameRule::Result result = FrameRule::resolve(frame, superview);
  if (!result.rect) {
    if (error) *error = result.error;
    return false;
  }
  set_frame(view, *result.rect);
  return true;
}

void ViewGeometry::update_subviews(QWidget* view) {
  ViewState& state = ViewState::ensure(view);
  Size now = bounds_size(view);
  Size before = state.laid_out_size.value_or(now);
  state.laid_out_size = now;
  // The first call only records the size.
  if (before == now) return;
  for (QObject* child : view->children()) {
    auto* subview = dynamic_cast<QWidget*>(child);
    if (!subview || subview->isWindow()) continue;
    ViewState* sub_state = ViewState::of(subview);
    if (!sub_state || !sub_state->frame) continue;
    // Where the subview is now, measured against the old size.
    QRect expected = to_qt(*sub_state->frame, before, state.flipped);
    // A subview that Qt moved since its last placement is read back from its Qt geometry.
    Rect current = expected == subview->geometry()
                       ? *sub_state->frame
                       : from_qt(subview->geometry(), before, state.flipped);
    // Even unmoved frames are placed again, which keeps them anchored to the bottom of an
    // unflipped view.
    Rect next = state.autoresizes_subviews
                    ? Autoresizer::resize(current, sub_state->autoresizing_mask, before, now)
                    : current;
    place(subview, next);
  }
}

void ViewGeometry::watch(QWidget* view) {
  ViewState& state = ViewState::ensure(view);
  // A dynamic property marks the state as watched, so the filter is installed only once.
  if (state.property("quorbly_watched").toBool()) return;
  state.setProperty("quorbly_watched", true);
  view->installEventFilter(&ResizeWatcher::instance());
  if (!state.laid_out_size) state.laid_out_size = bounds_size(view);
}

}  // namespace platform::ui
