#pragma once

#include <memory>
#include <string>

namespace platform::ui {

// Plays the desktop's named sounds ("Glass" when something finished well, "Basso" when it
// failed). Best effort: a desktop without sounds plays nothing, and nothing waits for a sound.
// Main thread only.
class SystemSounds {
 public:
  virtual ~SystemSounds() = default;
  virtual void play(const std::string& name) = 0;

  // The desktop's sound theme unless another player was installed.
  static SystemSounds& shared();
  static void set_shared(std::shared_ptr<SystemSounds> sounds);
};

}  // namespace platform::ui
