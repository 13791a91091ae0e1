#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/style_constants.h"

namespace platform::ui {

// A list of rows of one height, each row a view asked of the delegate for its index. Only the
// rows in sight (inside an enclosing scroll view) have views; views of rows scrolled away go to a
// pool under their identifier and come back through `make_view`. The table is flipped: row 0 is
// at the top.
class TableView : public QWidget {
 public:
  using RowCount = std::function<int()>;
  using RowView = std::function<QWidget*(TableView& table, int row)>;

  explicit TableView(QWidget* parent = nullptr);

  void set_data_source(RowCount count, RowView view_for_row);
  int number_of_rows() const;
  void reload_data();

  // A pooled view made earlier under this identifier, or nullptr when none is free.
  QWidget* make_view(const std::string& identifier);
  static void set_identifier(QWidget* view, const std::string& identifier);
  static std::string identifier(const QWidget* view);

  // The view of a row: the one shown, or (when asked) one made for it now; nullptr otherwise.
  QWidget* view_at_row(int row, bool make_if_necessary);
  Rect rect_of_row(int row) const;  // in the table's (flipped) coordinates
  // Scrolls the enclosing scroll view so the row's top is the top of the visible part.
  void scroll_row_to_top(int row);

  void add_table_column(const std::string& identifier);
  const std::vector<std::string>& table_columns() const { return columns_; }
  double row_height() const { return row_height_; }
  void set_row_height(double height);
  void set_intercell_spacing(Size spacing);
  void set_grid_style_mask(TableGridStyle style) { grid_ = style; }
  void set_selection_highlight_style(SelectionHighlightStyle style) { highlight_ = style; }
  void set_header_visible(bool) {}  // the table never draws a header

  // Sizes the table to its scroll view (full width, at least the visible height) and lays out
  // the rows in sight. Called by the scroll view and on scrolling.
  void tile();
  // Rows that have a view now, in row order.
  std::vector<int> visible_rows() const;

 private:
  void recycle(int row);
  QRect visible_area() const;
  void watch_scrolling();

  RowCount count_;
  RowView view_for_row_;
  std::vector<std::string> columns_;
  double row_height_ = 17.0;
  Size spacing_{3.0, 2.0};
  TableGridStyle grid_ = TableGridStyle::none;
  SelectionHighlightStyle highlight_ = SelectionHighlightStyle::regular;
  std::map<int, QPointer<QWidget>> shown_;
  std::multimap<std::string, QPointer<QWidget>> pool_;
  bool watching_ = false;
  bool tiling_ = false;
};

}  // namespace platform::ui
