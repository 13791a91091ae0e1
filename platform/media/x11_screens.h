#pragma once

#include <string>

#include "platform/media/media_result.h"
#include "platform/media/screen.h"

namespace platform::media {

// The main screen of an X11 display: its primary monitor (RandR), or the whole root window when
// the server names no primary monitor.
class X11Screens {
 public:
  // `display` empty means $DISPLAY.
  static Result<Screen> main_screen(const std::string& display);
  // Whether a compositing manager runs on the display's default screen (only then can windows
  // be translucent over what lies behind them).
  static bool has_compositor(const std::string& display);
};

}  // namespace platform::media
