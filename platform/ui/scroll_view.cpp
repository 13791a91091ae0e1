/*
 * Keeps the scroller settings and the document view independent of the order they are set in:
 * apply_scrollers reapplies the stored flags whenever either changes, and puts them on a
 * self-scrolling document's own bars. Table views are re-tiled when set and on each resize, so
 * they follow the visible width.
 */
#include "platform/ui/scroll_view.h"

#include <QScrollBar>

#include "platform/ui/table_view.h"
#include "platform/ui/view_geometry.h"

namespace platform::ui {

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  ViewGeometry::set_flipped(viewport(), true);
  apply_scrollers();
}

void ScrollView::set_document_view(QWidget* view) {
  if (!view) return;
  // A document that scrolls itself is resized to fill the viewport; any other keeps its own size.
  bool fills = dynamic_cast<QAbstractScrollArea*>(view) != nullptr;
  setWidgetResizable(fills);
  setWidget(view);  // the scroll view owns it now
  // A child added to an already visible scroll area is not shown by itself.
  view->show();
  // Run again because the new document decides which bars the policies go to.
  apply_scrollers();
  // Tiling now fits a table to the current visible width before any resize comes.
  if (auto* table = dynamic_cast<TableView*>(view)) table->tile();
}

void ScrollView::set_has_vertical_scroller(bool has) {
  vertical_ = has;
  apply_scrollers();
}

void ScrollView::set_has_horizontal_scroller(bool has) {
  horizontal_ = has;
  apply_scrollers();
}

void ScrollView::apply_scrollers() {
  auto policy = [](bool has) { return has ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff; };
  // The outer bars stay off, so a self-scrolling document never shows two pairs of bars.
  if (auto* inner = dynamic_cast<QAbstractScrollArea*>(widget())) {
    // The text view scrolls itself.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner->setVerticalScrollBarPolicy(policy(vertical_));
    inner->setHorizontalScrollBarPolicy(policy(horizontal_));
    return;
  }
  setVerticalScrollBarPolicy(policy(vertical_));
  setHorizontalScrollBarPolicy(policy(horizontal_));
}

void ScrollView::set_border_type(BorderType type) {
  switch (type) {
    case BorderType::none:
      setFrameShape(QFrame::NoFrame);
      break;
    case BorderType::line:
      setFrameShape(QFrame::Box);
      setFrameShadow(QFrame::Plain);
      break;
    case BorderType::bezel:
    case BorderType::groove:
      setFrameShape(QFrame::StyledPanel);
      setFrameShadow(QFrame::Sunken);
      break;
  }
}

void ScrollView::set_draws_background(bool draws) {
  viewport()->setAutoFillBackground(draws);
  setAutoFillBackground(draws);
  // Turning backgrounds off also clears the document's fill so that nothing is painted behind it;
  // turning them on leaves the document as it is.
  if (QWidget* document = widget(); document && !draws) document->setAutoFillBackground(false);
}

void ScrollView::scroll_to_point(int x, int y) {
  // QScrollBar clamps each value to its range, so a point past the end scrolls only as far as it
  // can.
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

void ScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // Re-tiled after every resize so a table follows the visible width.
  if (auto* table = dynamic_cast<TableView*>(widget())) table->tile();
}

}  // namespace platform::ui
