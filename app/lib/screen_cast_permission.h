#pragma once

#include <string>

namespace platform::core {
class UserDefaults;
}

namespace quorbly {

// The desktop portal's leave to share the screen again without asking: the restore token of the
// last screen cast, kept in the user settings ("screen_cast_restore_token"). The portal gives a
// new one after every cast; one it no longer accepts simply makes it ask the user again.
class ScreenCastPermission {
 public:
  // Keeps the token in `defaults`, which outlives it. Callable from any thread.
  explicit ScreenCastPermission(platform::core::UserDefaults& defaults) : defaults_(defaults) {}

  // Empty when none is kept.
  std::string restore_token() const;
  void keep_restore_token(const std::string& token);

 private:
  platform::core::UserDefaults& defaults_;
};

}  // namespace quorbly
