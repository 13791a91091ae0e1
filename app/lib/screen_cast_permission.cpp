/*
 * Reads and writes the portal restore token as a string setting in the user defaults.
 */
#include "app/lib/screen_cast_permission.h"

#include <variant>

#include "platform/core/user_defaults.h"

namespace quorbly {

namespace {
const char* const kRestoreToken = "screen_cast_restore_token";
}  // namespace

std::string ScreenCastPermission::restore_token() const {
  auto stored = defaults_.read_setting(kRestoreToken);
  // A setting stored as anything but a string counts as no token, so the result is the empty
  // string.
  const std::string* token = stored ? std::get_if<std::string>(&*stored) : nullptr;
  return token ? *token : std::string();
}

void ScreenCastPermission::keep_restore_token(const std::string& token) {
  defaults_.store_setting(kRestoreToken, token);
}

}  // namespace quorbly
