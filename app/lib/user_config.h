#pragma once

namespace quorbly {

// Whether a finished recording's watch link is copied to the clipboard (on unless turned off).
class UserConfig {
 public:
  static bool auto_copies_to_clipboard();
  // Stores the opposite of auto_copies_to_clipboard() and returns the stored value.
  static bool toggle_auto_copy_to_clipboard();
};

}  // namespace quorbly
