/*
 * Shows only the rows in sight as child views: it asks the data source for a view per row, and
 * views of rows that leave sight go into a pool keyed by an identifier kept as a Qt property. tile
 * sizes the table to its enclosing QScrollArea and works out the first and last rows under the
 * visible area. It then recycles shown_ entries outside that range and makes views for the missing
 * rows through view_at_row. Row frames come from rect_of_row, so changing the row height or the
 * spacing reloads every row. The first tile inside a scroll area connects its vertical scroll bar,
 * so each scroll tiles again.
 */
#include "platform/ui/table_view.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "platform/ui/view_geometry.h"

namespace platform::ui {

namespace {
constexpr const char* kIdentifier = "quorbly_row_identifier";

QScrollArea* enclosing_scroll_area(const QWidget* view) {
  for (QWidget* w = view->parentWidget(); w; w = w->parentWidget()) {
    // Only a scroll area whose scrolled widget is this table counts; a table nested in another
    // widget inside a scroll area finds none and falls back to its own rect.
    if (auto* area = dynamic_cast<QScrollArea*>(w); area && area->widget() == view) return area;
  }
  return nullptr;
}
}  // namespace

TableView::TableView(QWidget* parent) : QWidget(parent) {
  ViewGeometry::set_flipped(this, true);
}

void TableView::set_data_source(RowCount count, RowView view_for_row) {
  count_ = std::move(count);
  view_for_row_ = std::move(view_for_row);
}

int TableView::number_of_rows() const {
  return count_ ? std::max(0, count_()) : 0;
}

void TableView::set_identifier(QWidget* view, const std::string& identifier) {
  view->setProperty(kIdentifier, QString::fromStdString(identifier));
}

std::string TableView::identifier(const QWidget* view) {
  return view->property(kIdentifier).toString().toStdString();
}

QWidget* TableView::make_view(const std::string& identifier) {
  // Several free views can share an identifier; the loop takes them in turn and drops entries
  // whose view was deleted (a null QPointer) until a live one comes up.
  for (auto it = pool_.find(identifier); it != pool_.end() && it->first == identifier;) {
    QPointer<QWidget> view = it->second;
    it = pool_.erase(it);
    if (view) return view;
  }
  return nullptr;
}

void TableView::add_table_column(const std::string& identifier) {
  columns_.push_back(identifier);
}

void TableView::set_row_height(double height) {
  // The floor of 1.0 keeps every row at least one pixel high.
  row_height_ = std::max(1.0, height);
  reload_data();
}

void TableView::set_intercell_spacing(Size spacing) {
  spacing_ = spacing;
  reload_data();
}

Rect TableView::rect_of_row(int row) const {
  // Rows step by their height plus the vertical spacing: with the defaults of 17 and 2, row 3
  // starts at y = 57.
  return Rect{0.0, row * (row_height_ + spacing_.height), double(width()), row_height_};
}

void TableView::recycle(int row) {
  auto it = shown_.find(row);
  if (it == shown_.end()) return;
  if (QWidget* view = it->second) {
    view->hide();
    // The view stays a hidden child of the table, so make_view can hand it back to the delegate.
    pool_.emplace(identifier(view), view);
  }
  shown_.erase(it);
}

void TableView::reload_data() {
  std::vector<int> rows;
  // The rows are copied first because recycle erases from shown_, which would break a loop over
  // the map itself.
  for (const auto& [row, view] : shown_)
    rows.push_back(row);
  for (int row : rows)
    recycle(row);
  tile();
}

QRect TableView::visible_area() const {
  if (QScrollArea* area = enclosing_scroll_area(this)) {
    QRect viewport = area->viewport()->rect();
    // Shifting the viewport rect by the scroll bar values gives the visible part in the table's
    // own coordinates.
    return viewport.translated(area->horizontalScrollBar()->value(),
                               area->verticalScrollBar()->value());
  }
  return rect();
}

void TableView::watch_scrolling() {
  // The flag keeps the scroll bar from being connected twice.
  if (watching_) return;
  if (QScrollArea* area = enclosing_scroll_area(this)) {
    watching_ = true;
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this](int) { tile(); });
  }
}

QWidget* TableView::view_at_row(int row, bool make_if_necessary) {
  if (row < 0 || row >= number_of_rows()) return nullptr;
  // A view deleted elsewhere leaves a null QPointer, which counts as not shown, so a new view is
  // asked for.
  if (auto it = shown_.find(row); it != shown_.end() && it->second) return it->second;
  if (!make_if_necessary || !view_for_row_) return nullptr;
  QWidget* view = view_for_row_(*this, row);
  if (!view) return nullptr;
  if (view->parentWidget() != this) view->setParent(this);
  ViewGeometry::set_frame(view, rect_of_row(row));
  view->show();
  shown_[row] = view;
  return view;
}

void TableView::tile() {
  // A tile reached again while one is running returns at once.
  if (tiling_) return;
  tiling_ = true;
  watch_scrolling();
  int rows = number_of_rows();
  double content = rows * (row_height_ + spacing_.height);
  if (QScrollArea* area = enclosing_scroll_area(this)) {
    QSize visible = area->viewport()->size();
    // The table is at least as tall as the viewport: 100 rows at a pitch of 19 give 1900 pixels.
    int height = std::max(visible.height(), static_cast<int>(std::ceil(content)));
    if (size() != QSize(visible.width(), height)) {
      ViewGeometry::set_frame(this, Rect{0.0, 0.0, double(visible.width()), double(height)});
    }
  }
  QRect area = visible_area();
  // With a visible top of 40, a bottom of 139 and a pitch of 19, first is 2 and last is 7; with no
  // rows, last is -1 and no view is made.
  int first = std::max(0, static_cast<int>(area.top() / (row_height_ + spacing_.height)));
  int last = std::min(rows - 1, static_cast<int>(area.bottom() / (row_height_ + spacing_.height)));
  std::vector<int> gone;
  for (const auto& [row, view] : shown_) {
    // Rows whose view was deleted are dropped as well, so the loop below makes them again.
    if (row < first || row > last || !view) gone.push_back(row);
  }
  for (int row : gone)
    recycle(row);
  for (int row = first; row <= last; ++row) {
    if (QWidget* view = view_at_row(row, true)) {
      Rect wanted = rect_of_row(row);
      // Frames are checked again because rect_of_row follows the table's width, which the resize
      // above may have changed.
      if (ViewGeometry::frame(view) != wanted) ViewGeometry::set_frame(view, wanted);
    }
  }
  tiling_ = false;
}

std::vector<int> TableView::visible_rows() const {
  std::vector<int> rows;
  for (const auto& [row, view] : shown_) {
    // std::map keeps its keys sorted, which gives the row order.
    if (view) rows.push_back(row);
  }
  return rows;
}

void TableView::scroll_row_to_top(int row) {
  if (row < 0 || row >= number_of_rows()) return;
  if (QScrollArea* area = enclosing_scroll_area(this)) {
    // The scroll bar value is the row's top in table coordinates, rounded to a whole pixel; tile
    // runs even without a scroll area.
    area->verticalScrollBar()->setValue(static_cast<int>(std::lround(rect_of_row(row).y)));
  }
  tile();
}

}  // namespace platform::ui
