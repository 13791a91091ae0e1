/*
 * Reads and flips the stored choice of copying the watch link to the clipboard.
 */
#include "app/lib/user_config.h"

#include "platform/core/user_defaults.h"

namespace quorbly {

namespace {
constexpr const char* kAutoCopyToClipboard = "auto_copy_to_clipboard";
}

bool UserConfig::auto_copies_to_clipboard() const {
  auto stored = defaults_.read_setting(kAutoCopyToClipboard);
  const bool* flag = stored ? std::get_if<bool>(&*stored) : nullptr;
  // Only a stored bool false turns it off: a missing setting or one of another type counts as on.
  return !(flag && *flag == false);
}

bool UserConfig::toggle_auto_copy_to_clipboard() {
  bool value = !auto_copies_to_clipboard();
  defaults_.store_setting(kAutoCopyToClipboard, value);
  return value;
}

}  // namespace quorbly
