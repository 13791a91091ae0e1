#pragma once

#include <string>

#include "app/views/popover_views/auto_signin_view_controller.h"
#include "app/views/popover_views/logged_out_view_controller.h"
#include "app/views/popover_views/no_connection_view_controller.h"
#include "app/views/popover_views/placeholder_view_controller.h"
#include "app/views/popover_views/share_view_controller.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

// The name of the screen the popover shows ("logged_out", "idle", ...), empty for none.
inline std::string installed_screen(platform::ui::ViewController* shown) {
  if (dynamic_cast<LoggedOutViewController*>(shown)) return "logged_out";
  if (dynamic_cast<AutoSigninViewController*>(shown)) return "auto_signin";
  if (dynamic_cast<NoConnectionViewController*>(shown)) return "no_connection";
  if (dynamic_cast<ShareViewController*>(shown)) return "share_screencast";
  if (auto* placeholder = dynamic_cast<PlaceholderViewController*>(shown)) {
    return placeholder->screen_name();
  }
  return "";
}

}  // namespace quorbly
