/*
 * Runs xdotool through a shell pipe and turns its output into rectangles for the application's
 * visible windows. It then tells the tray icon, the popover and other windows apart by their
 * geometry alone. Each finder calls app_windows afresh, so every query lists the windows again.
 * Clicks move the pointer to a point and press button 1, and answer_to_click pairs a click with
 * polling until the popover reaches the wanted state.
 */
#include "bench/app/app_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "bench/app/dev_service.h"

namespace quorbly::bench {

// Reads the command's whole standard output; when popen fails the result is an empty string, and
// the exit status is never looked at.
std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

std::vector<AppWindow> app_windows() {
  // With --shell, getwindowgeometry prints KEY=value lines, each window starting with WINDOW=, and
  // %@ applies it to every window found; stderr is dropped, so no match gives an empty list.
  std::istringstream lines(output_of(
      "xdotool search --onlyvisible --class quorbly getwindowgeometry --shell %@ 2>/dev/null"));
  std::vector<AppWindow> windows;
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    // A WINDOW line opens a record, and lines before any WINDOW are skipped; "WINDOW=7", "X=10",
    // "WIDTH=330" give one window at x 10, 330 wide, with y and height left 0.
    if (key == "WINDOW") windows.emplace_back();
    if (windows.empty()) continue;
    if (key == "X") windows.back().x = value;
    if (key == "Y") windows.back().y = value;
    if (key == "WIDTH") windows.back().width = value;
    if (key == "HEIGHT") windows.back().height = value;
  }
  return windows;
}

std::optional<AppWindow> tray_icon() {
  for (const auto& window : app_windows()) {
    // The first window at most 64 wide whose top lies above y 40 counts as the icon.
    if (window.width <= 64 && window.y < 40) return window;
  }
  return std::nullopt;
}

bool popover_shown() {
  return popover().has_value();
}

std::optional<AppWindow> popover() {
  for (const auto& window : app_windows()) {
    if (window.width == kPopoverWidth) return window;
  }
  return std::nullopt;
}

std::optional<AppWindow> alert() {
  for (const auto& window : app_windows()) {
    const bool icon = window.width <= 64 && window.y < 40;
    // Anything neither icon nor popover, and wider than 100 pixels, so small unnamed windows are
    // passed over.
    if (!icon && window.width != kPopoverWidth && window.width > 100) return window;
  }
  return std::nullopt;
}

void click(const AppWindow& window) {
  // The centre, halved in integers: x 10 and width 45 give 10 + 22 = 32.
  const std::string x = std::to_string(window.x + window.width / 2);
  const std::string y = std::to_string(window.y + window.height / 2);
  // No --sync: on a pointer already there it would wait for a motion that never comes. The
  // server takes the move before the press all the same.
  output_of("xdotool mousemove " + x + " " + y + " click 1");
}

void click_at(const AppWindow& window, Spot spot) {
  output_of("xdotool mousemove " + std::to_string(window.x + spot.x) + " " +
            std::to_string(window.y + spot.y) + " click 1");
}

double answer_to_click(const AppWindow& icon, bool shown, double timeout) {
  const double clicked = now_seconds();
  click(icon);
  while (popover_shown() != shown) {
    // The time counts from before the click, so xdotool's own run is included; the state is
    // checked every 2 ms.
    if (now_seconds() - clicked > timeout) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return now_seconds() - clicked;
}

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  // The search resumes one past each match, so overlapping matches count: "aa" occurs 3 times in
  // "aaaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

}  // namespace quorbly::bench
