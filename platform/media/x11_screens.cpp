/*
 * Finds the pixel rectangle of an X11 display's main screen and tells whether a compositing
 * manager runs on it. Each call opens its own connection, named by the argument or else by
 * $DISPLAY, and closes it on return through DisplayCloser, so no state is shared between calls.
 * main_screen starts from the default screen's root size and narrows it to a RandR monitor when
 * the server offers one.
 */
#include "platform/media/x11_screens.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace platform::media {

namespace {

// unique_ptr skips its deleter for null, so a failed open or a null monitor list never reaches
// these calls.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct MonitorsFreer {
  void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};

}  // namespace

Result<Screen> X11Screens::main_screen(const std::string& display) {
  std::string name = display;
  if (name.empty()) {
    const char* env = std::getenv("DISPLAY");
    name = env ? env : "";
  }
  if (name.empty()) return Result<Screen>::failure("No X11 display is set");
  std::unique_ptr<Display, DisplayCloser> connection(XOpenDisplay(name.c_str()));
  if (!connection) return Result<Screen>::failure("Cannot open the X11 display " + name);

  Screen screen;
  screen.display = name;
  const int number = DefaultScreen(connection.get());
  const Window root = RootWindow(connection.get(), number);
  screen.pixels = {0, 0, DisplayWidth(connection.get(), number),
                   DisplayHeight(connection.get(), number)};

  int event_base = 0;
  int error_base = 0;
  if (XRRQueryExtension(connection.get(), &event_base, &error_base)) {
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorsFreer> monitors(
        XRRGetMonitors(connection.get(), root, True, &count));
    const XRRMonitorInfo* chosen = nullptr;
    for (int i = 0; monitors && i < count; ++i) {
      // When several monitors are marked primary, the last one wins.
      if (monitors.get()[i].primary) chosen = &monitors.get()[i];
    }
    if (!chosen && monitors && count > 0) chosen = &monitors.get()[0];
    // A monitor reporting zero width or height leaves the root window's size in place.
    if (chosen && chosen->width > 0 && chosen->height > 0) {
      screen.pixels = {chosen->x, chosen->y, chosen->width, chosen->height};
    }
  }
  return Result<Screen>::success(screen);
}

bool X11Screens::has_compositor(const std::string& display) {
  const char* env = std::getenv("DISPLAY");
  const std::string name = display.empty() ? (env ? env : "") : display;
  if (name.empty()) return false;
  std::unique_ptr<Display, DisplayCloser> connection(XOpenDisplay(name.c_str()));
  if (!connection) return false;
  // The selection is per screen, so screen 0 gives "_NET_WM_CM_S0"; the display counts as
  // composited only while some client owns it.
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(connection.get()));
  const Atom atom = XInternAtom(connection.get(), selection.c_str(), False);
  return XGetSelectionOwner(connection.get(), atom) != None;
}

}  // namespace platform::media
