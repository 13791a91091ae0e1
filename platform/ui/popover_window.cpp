#include "platform/ui/popover_window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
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
  // Sees where each Escape goes first (eventFilter).
  QApplication::instance()->installEventFilter(this);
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

QRect PopoverWindow::placement_for(const QRect& anchor, bool on_panel) const {
  return placement(anchor, on_panel, QCursor::pos(), content_ ? content_->size() : size());
}

QRect PopoverWindow::with_its_panel(const QRect& anchor, const QRect& screen, const QRect& area) {
  QRect widened = anchor;
  const int centre = anchor.center().y();
  // The popover keeps to the work area, which leaves the panels out where the desktop says where
  // they are (struts). Where it does not (an X server under a Wayland compositor keeps no work
  // area), the anchor is taken for the middle of its panel's thickness, as tray icons sit
  // centred on their panel: the panel ends as far from it as the screen's edge is.
  if (area.top() == screen.top() && centre - screen.top() < kPanelReach) {
    widened.setBottom(std::max(anchor.bottom(), screen.top() + 2 * (centre - screen.top())));
  } else if (area.bottom() == screen.bottom() && screen.bottom() - centre < kPanelReach) {
    widened.setTop(std::min(anchor.top(), screen.bottom() - 2 * (screen.bottom() - centre)));
  }
  return widened;
}

QRect PopoverWindow::placement(const QRect& given_anchor, bool on_panel, QPoint pointer,
                               QSize size) const {
  const QPoint reference = given_anchor.isEmpty() ? pointer : given_anchor.center();
  QScreen* screen = QGuiApplication::screenAt(reference);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
  const QRect anchor = on_panel && !given_anchor.isEmpty() && screen
                           ? with_its_panel(given_anchor, screen->geometry(), area)
                           : given_anchor;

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

void PopoverWindow::show_relative_to(const QRect& anchor, bool on_panel) {
  anchor_ = anchor;
  anchor_on_panel_ = on_panel;
  pointer_ = QCursor::pos();
  show_at_anchor();
}

void PopoverWindow::show_at_anchor() {
  setGeometry(placement(anchor_, anchor_on_panel_, pointer_, content_ ? content_->size() : size()));
  show();
  raise();
  activateWindow();
}

void PopoverWindow::step_aside() {
  if (!isVisible()) return;
  stepping_aside_ = true;
  hide();
  stepping_aside_ = false;
  stepped_aside_ = true;
}

void PopoverWindow::come_back() {
  if (!stepped_aside_) return;
  stepped_aside_ = false;
  show_at_anchor();
}

// Whoever else shows or closes the popup meanwhile decides: it no longer comes back by itself.
void PopoverWindow::setVisible(bool visible) {
  if (!stepping_aside_) stepped_aside_ = false;
  QWidget::setVisible(visible);
}

// Qt hands a key first to the innermost pop-up, as a shortcut override, and the press itself to
// the window that has the keyboard. A list's Escape closes the list at the override, and the
// same press (the same time) then reaches this popup, which must not close as well.
bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && isVisible()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    QWidget* innermost = QApplication::activePopupWidget();
    if (key->key() == Qt::Key_Escape && innermost && innermost != this)
      inner_escape_time_ = key->timestamp();
  }
  return QWidget::eventFilter(watched, event);
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && inner_escape_time_ == event->timestamp()) {
    event->accept();
    return;
  }
  closing_by_key_ = true;
  QWidget::keyPressEvent(event);
  closing_by_key_ = false;
}

// A popup closes on a click outside it, on Escape, and when the application stops being active.
// The last may be news from before the popup was shown (the focus left an alert that has just
// gone while the popup was asking for it): a popup that has not had the focus yet keeps its grab
// and so the keys and the pointer, stays, and asks for the focus again.
void PopoverWindow::closeEvent(QCloseEvent* event) {
  const bool application_left = !closing_by_key_ &&
                                QGuiApplication::mouseButtons() == Qt::NoButton &&
                                QGuiApplication::applicationState() != Qt::ApplicationActive;
  if (application_left && !activated_since_shown_ && !outside_prompt_waiting && isVisible()) {
    event->ignore();
    // Qt asks a popup that stays again and again: one request for the focus is enough.
    if (!activation_asked_) {
      activation_asked_ = true;
      QTimer::singleShot(0, this, [this] {
        activation_asked_ = false;
        if (isVisible()) activateWindow();
      });
    }
    return;
  }
  QWidget::closeEvent(event);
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
  // The field the user left takes the keys again, unless a new screen chose its own.
  if (!focusWidget() && focus_left_ && isAncestorOf(focus_left_))
    focus_left_->setFocus(Qt::OtherFocusReason);
  focus_left_ = nullptr;
  activated_since_shown_ = false;
  if (outside_prompt_waiting) hold_grab(false);
  if (on_shown_) on_shown_();
}

void PopoverWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A text field keeps its cursor blinking (a wake-up every half second) for as long as it has
  // the focus, closed or not: the focus is let go of until the popover shows again.
  focus_left_ = focusWidget();
  if (focus_left_) focus_left_->clearFocus();
  if (on_closed_) on_closed_();
}

// The popup takes its grab once it is on the screen and active, after it was shown: a popover
// opened while a prompt waits lets go of it then.
bool PopoverWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) activated_since_shown_ = true;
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
  const QPoint place = placement(anchor_, anchor_on_panel_, pointer_, size()).topLeft();
  if (place != pos()) move(place);
}

}  // namespace platform::ui
