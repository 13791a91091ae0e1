#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

#include "platform/ui/autoresizing_mask.h"
#include "platform/ui/geometry.h"

namespace platform::ui {

// What the stylesheet engine keeps for one widget: its style name, its own sheet, the object
// that built it, its coordinate system and the frame it was given, in doubles. Lives as a child
// object of the widget, so it goes with it.
class ViewState : public QObject {
 public:
  // The widget's state, or nullptr when the engine never touched it.
  static ViewState* of(const QWidget* widget);
  // The widget's state, made on first use.
  static ViewState& ensure(QWidget* widget);

  std::string style_name;
  std::string stylesheet;     // the view's own sheet, when one was set on it
  QPointer<QObject> builder;  // the controller or view whose build made this view
  bool flipped = false;       // y grows downwards from the top inside this view
  bool autoresizes_subviews = true;
  AutoresizingMask autoresizing_mask;
  std::optional<Rect> frame;          // the last frame set through the engine
  std::optional<Size> laid_out_size;  // the bounds size the subviews were last placed for
  bool hidden_by_engine = false;

 private:
  explicit ViewState(QWidget* widget);
};

}  // namespace platform::ui
