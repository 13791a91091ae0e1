/*
 * Keeps the process-wide SystemSounds player in a service slot whose factory makes a
 * CanberraSounds; shared() reads the slot and set_shared() puts another player in it.
 */
#include "platform/ui/system_sounds.h"

#include "platform/core/service_slot.h"
#include "platform/ui/canberra_sounds.h"

namespace platform::ui {

namespace {
core::ServiceSlot<SystemSounds> shared_sounds([] { return std::make_shared<CanberraSounds>(); });
}  // namespace

SystemSounds& SystemSounds::shared() {
  return shared_sounds.get();
}

void SystemSounds::set_shared(std::shared_ptr<SystemSounds> sounds) {
  shared_sounds.set(std::move(sounds));
}

}  // namespace platform::ui
