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

// The popover's screens, told apart by their heights, and where a person clicks on them, from the
// popover's top-left corner (the stylesheets fix the layout of every screen).
inline constexpr int kIdleHeight = 450;  // also the share screen's
inline constexpr int kChooseInputHeight = 280;
inline constexpr int kRecordingHeight = 200;
struct Spot {
  int x = 0, y = 0;
};
inline constexpr Spot kRecordButton{164, 26};
inline constexpr Spot kStartRecordingButton{174, 222};
inline constexpr Spot kStopButton{218, 110};
inline constexpr Spot kBackButton{24, 26};

// The standard output of a command made of fixed words and numbers.
std::string output_of(const std::string& command);
// The application's visible windows (X11 class "quorbly"), in one call of xdotool.
std::vector<AppWindow> app_windows();
// Its icon docked in the tray along the top edge.
std::optional<AppWindow> tray_icon();
bool popover_shown();
// The popover, when shown.
std::optional<AppWindow> popover();
// Any other window of the application, such as an alert (a question, a menu).
std::optional<AppWindow> alert();
void click(const AppWindow& window);
// Clicks a spot of a window, from its top-left corner.
void click_at(const AppWindow& window, Spot spot);
// Clicks the icon and waits until the popover is shown (or closed); the seconds from the click,
// or a negative number when no answer came within `timeout`.
double answer_to_click(const AppWindow& icon, bool shown, double timeout);
// How often `part` occurs in `text`.
int count_of(const std::string& text, const std::string& part);

}  // namespace quorbly::bench
