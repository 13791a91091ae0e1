#include "app/lib/screen_cast_permission.h"

#include <variant>

#include "platform/core/user_defaults.h"

namespace quorbly {

namespace {
const char* const kRestoreToken = "screen_cast_restore_token";
}  // namespace

std::string ScreenCastPermission::restore_token() {
  auto stored = platform::core::UserDefaults::standard().read_setting(kRestoreToken);
  const std::string* token = stored ? std::get_if<std::string>(&*stored) : nullptr;
  return token ? *token : std::string();
}

void ScreenCastPermission::keep_restore_token(const std::string& token) {
  platform::core::UserDefaults::standard().store_setting(kRestoreToken, token);
}

}  // namespace quorbly
