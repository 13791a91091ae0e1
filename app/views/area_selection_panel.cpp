/*
 * Builds the area-selection panel. It sizes a DrawMouseBoxView to the primary screen, links it to
 * the selector and shows it frameless and on top. Under X11 with a compositor, the view is simply
 * translucent. Otherwise, the screen is grabbed once and passed in as the background to dim.
 */
#include "app/views/area_selection_panel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/media/x11_screens.h"

namespace quorbly {

AreaSelectionPanel::AreaSelectionPanel(ScreenAreaSelector& selector) {
  QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen, the panel is 1x1 at the origin and no screenshot is taken.
  const QRect geometry = screen ? screen->geometry() : QRect(0, 0, 1, 1);
  QImage background;
  const bool translucent =
      QGuiApplication::platformName() == "xcb" && platform::media::X11Screens::has_compositor("");
  if (!translucent && screen) {
    // What changed just before (the button's title, say) is painted first, so that the picture
    // shows the screen as it is now.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) window->repaint();
    }
    // Window id 0 grabs the whole screen.
    background = screen->grabWindow(0).toImage();
  }
  view_ = std::make_unique<DrawMouseBoxView>(
      platform::ui::Rect{0, 0, double(geometry.width()), double(geometry.height())},
      std::move(background));
  // A weak link: a release that comes after the selector is gone calls nothing.
  view_->delegate = selector.get_weak_ptr();
  view_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                        Qt::X11BypassWindowManagerHint);
  if (translucent) view_->setAttribute(Qt::WA_TranslucentBackground);
  view_->setGeometry(geometry);
  view_->show();
  view_->raise();
  view_->activateWindow();
}

AreaSelectionPanel::~AreaSelectionPanel() = default;

std::unique_ptr<ScreenAreaSelector::Panel> AreaSelectionPanel::open(ScreenAreaSelector& selector) {
  return std::make_unique<AreaSelectionPanel>(selector);
}

// Only hides the view; the view stays owned and is destroyed with the panel.
void AreaSelectionPanel::order_out() {
  view_->hide();
}

}  // namespace quorbly
