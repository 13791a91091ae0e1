#pragma once

#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <string>
#include <vector>

namespace platform::ui {

// Tabs over a bordered content box. Each tab item has an identifier, a label and a view; only the
// selected item's view is shown. The tab view is flipped: a view's frame counts y from the top.
// An item's view takes the frame of the content box, whatever frame it had before it came into
// the tab (a view built elsewhere and swapped in later measured against its old superview).
class TabView : public QWidget {
 public:
  explicit TabView(QWidget* parent = nullptr);

  void add_tab_view_item(const std::string& identifier, const std::string& label, QWidget* view);
  // Replaces the view of an item (the previous view stays a hidden subview).
  void set_view_of_item(const std::string& identifier, QWidget* view);
  QWidget* view_of_item(const std::string& identifier) const;
  void select_tab_view_item(const std::string& identifier);
  void select_tab_view_item_at(int index);
  int number_of_items() const { return static_cast<int>(items_.size()); }
  std::string selected_identifier() const;
  QTabBar* tab_bar() const { return bar_; }
  // The box below the tabs, in this view's (flipped) coordinates.
  QRect content_rect() const;
  // The frame an item's view takes inside the content box.
  QRect item_view_rect() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item {
    std::string identifier;
    QPointer<QWidget> view;
  };
  void show_selected();
  void adopt(QWidget* view);
  void fit(QWidget* view);
  QWidget* selected_view() const;
  int index_of(const std::string& identifier) const;

  QTabBar* bar_;
  std::vector<Item> items_;
};

}  // namespace platform::ui
