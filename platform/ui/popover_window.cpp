#include "platform/ui/popover_window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace platform::ui {

namespace {
bool outside_prompt_waiting = false;  // main thread only
}  // namespace

// The window's edge, over whatever view it shows: a line dark enough to be seen on a white
// desktop, see-through enough to stay quiet on a dark one. Clicks go through it.
class PopoverWindow::Edge final : public QWidget {
 public:
  static constexpr QColor kColor{0, 0, 0, 90};

  explicit Edge(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(kColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

PopoverWindow::PopoverWindow()
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), edge_(std::make_unique<Edge>(this)) {
  // The click outside that closes the popup is not passed on: a click on the tray icon that
  // opened it closes it and does not open it again at once.
  setAttribute(Qt::WA_NoMouseReplay);
}

// The content still inside goes with the window; its screen knows (ViewController).
PopoverWindow::~PopoverWindow() = default;

void PopoverWindow::set_content(QWidget* view) {
  if (content_ == view) return;
  if (content_) {
    content_->hide();
    content_->setParent(nullptr);
  }
  content_ = view;
  if (!view) return;
  view->setParent(this);
  view->move(0, 0);
  resize(view->size());
  view->show();
  edge_->raise();
}

QRect PopoverWindow::placement_for(const QRect& anchor) const {
  return placement(anchor, QCursor::pos(), content_ ? content_->size() : size());
}

QRect PopoverWindow::placement(const QRect& anchor, QPoint pointer, QSize size) const {
  const QPoint reference = anchor.isEmpty() ? pointer : anchor.center();
  QScreen* screen = QGuiApplication::screenAt(reference);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);

  QRect placed(QPoint(0, 0), size);
  if (anchor.isEmpty()) {
    placed.moveTopLeft(QPoint(pointer.x() - size.width() / 2, pointer.y()));
  } else {
    placed.moveTopLeft(QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1));
    if (placed.bottom() > area.bottom() && anchor.top() - size.height() >= area.top())
      placed.moveBottom(anchor.top() - 1);
  }
  placed.moveLeft(std::clamp(placed.left(), area.left(),
                             std::max(area.left(), area.right() + 1 - size.width())));
  placed.moveTop(std::clamp(placed.top(), area.top(),
                            std::max(area.top(), area.bottom() + 1 - size.height())));
  return placed;
}

void PopoverWindow::show_relative_to(const QRect& anchor) {
  anchor_ = anchor;
  pointer_ = QCursor::pos();
  setGeometry(placement_for(anchor));
  show();
  raise();
  activateWindow();
}

void PopoverWindow::set_outside_prompt_waiting(bool waiting) {
  outside_prompt_waiting = waiting;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* popover = dynamic_cast<PopoverWindow*>(window);
    if (popover && popover->isVisible()) popover->hold_grab(!waiting);
  }
}

void PopoverWindow::hold_grab(bool hold) {
  if (QWindow* window = windowHandle()) {
    window->setKeyboardGrabEnabled(hold);
    window->setMouseGrabEnabled(hold);
  }
}

void PopoverWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (outside_prompt_waiting) hold_grab(false);
  if (on_shown_) on_shown_();
}

void PopoverWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (on_closed_) on_closed_();
}

// The popup takes its grab once it is on the screen and active, after it was shown: a popover
// opened while a prompt waits lets go of it then.
bool PopoverWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (outside_prompt_waiting && isVisible() &&
      (event->type() == QEvent::WindowActivate || event->type() == QEvent::UpdateRequest))
    hold_grab(false);
  return handled;
}

// A new screen of another size grows or shrinks the open popup from where it was placed, which
// could take it off the screen or away from its icon.
void PopoverWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  edge_->setGeometry(rect());
  if (!isVisible()) return;
  const QPoint place = placement(anchor_, pointer_, size()).topLeft();
  if (place != pos()) move(place);
}

}  // namespace platform::ui
