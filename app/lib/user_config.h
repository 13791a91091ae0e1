#pragma once

namespace platform::core {
class UserDefaults;
}

namespace quorbly {

// Whether a finished recording's watch link is copied to the clipboard (on unless turned off).
class UserConfig {
 public:
  // Reads and stores the choice in `defaults`, which outlives it.
  explicit UserConfig(platform::core::UserDefaults& defaults) : defaults_(defaults) {}

  bool auto_copies_to_clipboard() const;
  // Stores the opposite of auto_copies_to_clipboard() and returns the stored value.
  bool toggle_auto_copy_to_clipboard();

 private:
  platform::core::UserDefaults& defaults_;
};

}  // namespace quorbly
