/*
 * Gives tests the screen name a popover shows by trying each known view controller type with
 * dynamic_cast and returning the first match's name. A placeholder reports its own name, and
 * anything else, null included, gives an empty string.
 */
#pragma once

#include <string>

#include "app/views/popover_views/auto_signin_view_controller.h"
#include "app/views/popover_views/choose_input_view_controller.h"
#include "app/views/popover_views/idle_view_controller.h"
#include "app/views/popover_views/logged_out_view_controller.h"
#include "app/views/popover_views/no_connection_view_controller.h"
#include "app/views/popover_views/placeholder_view_controller.h"
#include "app/views/popover_views/recording_view_controller.h"
#include "app/views/popover_views/share_view_controller.h"
#include "app/views/popover_views/waiting_view_controller.h"
#include "platform/ui/view_controller.h"

namespace quorbly {

// The name of the screen the popover shows ("logged_out", "idle", ...), empty for none.
inline std::string installed_screen(platform::ui::ViewController* shown) {
  // A null pointer casts to null, so a popover with no content falls through every check to the
  // empty name.
  if (dynamic_cast<LoggedOutViewController*>(shown)) return "logged_out";
  if (dynamic_cast<AutoSigninViewController*>(shown)) return "auto_signin";
  if (dynamic_cast<NoConnectionViewController*>(shown)) return "no_connection";
  if (dynamic_cast<ChooseInputViewController*>(shown)) return "choose_input";
  if (dynamic_cast<WaitingViewController*>(shown)) return "waiting";
  if (dynamic_cast<RecordingViewController*>(shown)) return "recording";
  if (dynamic_cast<IdleViewController*>(shown)) return "idle";
  if (dynamic_cast<ShareViewController*>(shown)) return "share_screencast";
  // A placeholder carries its own screen name, so what it returns depends on how it was built, not
  // on its type.
  if (auto* placeholder = dynamic_cast<PlaceholderViewController*>(shown)) {
    return placeholder->screen_name();
  }
  return "";
}

}  // namespace quorbly
