/*
 * Lays out a centred QTabBar over a rounded content box and keeps each item's view, parented to
 * the tab view, inside an inner box. Items sit in items_ in the same order as the bar's tabs, so a
 * bar index is also an item index. The bar's currentChanged signal drives show_selected, which
 * hides every other item view and then fits and shows the selected one. The event filter that
 * adopt installs fits the selected view again whenever something moves or resizes it, and
 * resizeEvent centres the bar again and fits the selected view.
 */
#include "platform/ui/tab_view.h"

#include <QEvent>
#include <QPainter>

#include "platform/ui/appearance.h"
#include "platform/ui/view_geometry.h"

namespace platform::ui {

TabView::TabView(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
  ViewGeometry::set_flipped(this, true);
  bar_->setFont(Appearance::font(Font::user(12.0)));
  bar_->setExpanding(false);
  bar_->setDrawBase(false);
  // Selection through the bar, by a click or by select_tab_view_item_at, lands here, so the shown
  // view always follows the bar's current index.
  QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int) { show_selected(); });
}

int TabView::index_of(const std::string& identifier) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].identifier == identifier) return static_cast<int>(i);
  }
  return -1;
}

void TabView::adopt(QWidget* view) {
  if (!view) return;
  if (view->parentWidget() != this) view->setParent(this);
  // Frames set on the view later (its style, applied when its build ends) give way to the box.
  view->installEventFilter(this);
  fit(view);
  // A newly parented child stacks above earlier ones; raising the bar keeps the tabs on top.
  bar_->raise();
}

void TabView::fit(QWidget* view) {
  QRect box = item_view_rect();
  // Skipping an unchanged frame ends the loop in which set_frame raises a Move or Resize event,
  // the filter calls fit, and fit would set the frame again.
  if (view->geometry() == box) return;
  ViewGeometry::set_frame(
      view, Rect{double(box.x()), double(box.y()), double(box.width()), double(box.height())});
}

QWidget* TabView::selected_view() const {
  int selected = bar_->currentIndex();
  return selected < 0 || selected >= number_of_items() ? nullptr : items_[selected].view.data();
}

bool TabView::eventFilter(QObject* watched, QEvent* event) {
  bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
  // Only the selected view is pinned to the box, since hidden views are fitted when they are
  // selected; returning false still delivers the event to the view.
  if (moved && watched == selected_view()) fit(static_cast<QWidget*>(watched));
  return false;
}

void TabView::add_tab_view_item(const std::string& identifier, const std::string& label,
                                QWidget* view) {
  adopt(view);
  items_.push_back(Item{identifier, view});
  bar_->addTab(QString::fromStdString(label));
  bar_->adjustSize();
  // Called directly so the bar, whose size hint grew with the new tab, is centred again.
  resizeEvent(nullptr);
  show_selected();
}

void TabView::set_view_of_item(const std::string& identifier, QWidget* view) {
  int index = index_of(identifier);
  if (index < 0) return;
  Item& item = items_[index];
  if (item.view && item.view != view) item.view->hide();
  adopt(view);
  item.view = view;
  show_selected();
}

QWidget* TabView::view_of_item(const std::string& identifier) const {
  int index = index_of(identifier);
  return index < 0 ? nullptr : items_[index].view.data();
}

void TabView::select_tab_view_item(const std::string& identifier) {
  select_tab_view_item_at(index_of(identifier));
}

void TabView::select_tab_view_item_at(int index) {
  if (index >= 0 && index < bar_->count()) bar_->setCurrentIndex(index);
}

std::string TabView::selected_identifier() const {
  int index = bar_->currentIndex();
  return index < 0 || index >= number_of_items() ? std::string() : items_[index].identifier;
}

QRect TabView::content_rect() const {
  int top = bar_->height() / 2;
  return QRect(0, top, width(), std::max(0, height() - top));
}

QRect TabView::item_view_rect() const {
  // With a bar 24 pixels high, the content box starts at y = 12 and the item view at 12 + 12 + 4 =
  // 28, with 7 pixels left free on the left, right and bottom.
  return content_rect().adjusted(7, bar_->height() / 2 + 4, -7, -7);
}

void TabView::show_selected() {
  QWidget* selected = selected_view();
  for (const Item& item : items_) {
    if (item.view && item.view != selected) item.view->hide();
  }
  if (selected) {
    fit(selected);
    selected->show();
  }
  bar_->raise();
}

void TabView::resizeEvent(QResizeEvent*) {
  QSize hint = bar_->sizeHint();
  // Centres the bar: a 300-pixel tab view and a 120-pixel hint give x = 90; a view narrower than
  // the bar gives a negative x.
  bar_->setGeometry((width() - hint.width()) / 2, 0, hint.width(), hint.height());
  if (QWidget* selected = selected_view()) fit(selected);
}

void TabView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The half-pixel inset puts the 1-pixel pen on whole pixels.
  QRectF box = QRectF(content_rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QColor(0, 0, 0, 60));
  painter.setBrush(QColor(0, 0, 0, 10));
  painter.drawRoundedRect(box, 4, 4);
}

}  // namespace platform::ui
