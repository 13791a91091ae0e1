#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorbly::bench {

// The real binary's windows on the benchmark's display, seen and clicked through xdotool (the
// DISPLAY variable of this process names the display), as a person would.

struct AppWindow {
  int x = 0, y = 0, width = 0, height = 0;
};

// The popover's width, which tells it apart from the other windows.
inline constexpr int kPopoverWidth = 330;

// The standard output of a command made of fixed words and numbers.
std::string output_of(const std::string& command);
// The application's visible windows (X11 class "quorbly"), in one call of xdotool.
std::vector<AppWindow> app_windows();
// Its icon docked in the tray along the top edge.
std::optional<AppWindow> tray_icon();
bool popover_shown();
void click(const AppWindow& window);
// Clicks the icon and waits until the popover is shown (or closed); the seconds from the click,
// or a negative number when no answer came within `timeout`.
double answer_to_click(const AppWindow& icon, bool shown, double timeout);
// How often `part` occurs in `text`.
int count_of(const std::string& text, const std::string& part);

}  // namespace quorbly::bench
