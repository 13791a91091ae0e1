#pragma once

#include <memory>
#include <string>

#include "platform/ui/system_sounds.h"

struct ca_context;

namespace platform::ui {

// The freedesktop sound theme through libcanberra: "Glass" plays the theme's "complete" event,
// "Basso" its "dialog-error" event. The library is loaded, and its context made, with the first
// sound. Without a sound server (or the library) the sound is skipped and one line goes to the
// system log.
class CanberraSounds final : public SystemSounds {
 public:
  CanberraSounds();
  ~CanberraSounds() override;
  CanberraSounds(const CanberraSounds&) = delete;
  CanberraSounds& operator=(const CanberraSounds&) = delete;

  void play(const std::string& name) override;

  // The theme's event for a named sound, or empty for a name it does not know.
  static std::string event_id(const std::string& name);

 private:
  struct Release {
    void operator()(ca_context* context) const;
  };
  std::unique_ptr<ca_context, Release> context_;
};

}  // namespace platform::ui
