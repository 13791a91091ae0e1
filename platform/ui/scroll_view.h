#pragma once

#include <QScrollArea>

#include "platform/ui/style_constants.h"

namespace platform::ui {

// A scroll view around one document view. A text view as the document fills the visible area and
// scrolls itself; any other document keeps its own size and is scrolled (a table view follows
// the visible width and is at least as high as the visible area).
class ScrollView : public QScrollArea {
 public:
  explicit ScrollView(QWidget* parent = nullptr);

  void set_document_view(QWidget* view);
  QWidget* document_view() const { return widget(); }
  void set_has_vertical_scroller(bool has);
  bool has_vertical_scroller() const { return vertical_; }
  void set_has_horizontal_scroller(bool has);
  void set_border_type(BorderType type);
  void set_draws_background(bool draws);
  // Scrolls so that the document's point (in the document's top-down coordinates) is at the top
  // left of the visible area, as far as the document's size allows.
  void scroll_to_point(int x, int y);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply_scrollers();

  bool vertical_ = false;
  bool horizontal_ = false;
};

}  // namespace platform::ui
