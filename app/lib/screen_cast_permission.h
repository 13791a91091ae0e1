#pragma once

#include <string>

namespace quorbly {

// The desktop portal's leave to share the screen again without asking: the restore token of the
// last screen cast, kept in the user settings ("screen_cast_restore_token"). The portal gives a
// new one after every cast; one it no longer accepts simply makes it ask the user again.
class ScreenCastPermission {
 public:
  // Empty when none is kept.
  static std::string restore_token();
  static void keep_restore_token(const std::string& token);
};

}  // namespace quorbly
