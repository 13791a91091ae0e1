#pragma once

#include <QPixmap>

#include <string>

namespace platform::ui {
class StatusItem;
}

namespace quorbly {

class Menubar;

// What the status item shows: "menu_icon", or "menu_icon_recording" while the capture is
// writing, drawn at full opacity, or at 40 % while the web service's host is unreachable. Every
// click goes to the Menubar that made it.
class StatusItemView {
 public:
  static constexpr double kReachableFraction = 1.0;
  static constexpr double kUnreachableFraction = 0.4;

  StatusItemView(platform::ui::StatusItem& status_item, Menubar& click_delegate);

  // Choose the picture or the opacity; neither redraws (display() does).
  void toggle_recording(bool recording);
  void toggle_internet_connection(bool reachable);
  // Draws the icon into the status item.
  void display();
  // A click (also a simulated one).
  void mouseDown();

  const std::string& image() const { return image_; }
  double icon_fraction() const { return icon_fraction_; }
  // The picture as drawn.
  QPixmap drawn_icon() const;

 private:
  platform::ui::StatusItem& status_item_;
  Menubar& click_delegate_;
  std::string image_ = "menu_icon";
  double icon_fraction_ = kReachableFraction;
};

}  // namespace quorbly
