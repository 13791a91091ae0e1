#include "platform/core/pasteboard.h"

#include "platform/core/service_slot.h"

namespace platform::core {

namespace {
ServiceSlot<Pasteboard> general_pasteboard([] { return std::make_shared<MemoryPasteboard>(); });
}  // namespace

Pasteboard& Pasteboard::general() {
  return general_pasteboard.get();
}

void Pasteboard::set_general(std::shared_ptr<Pasteboard> pasteboard) {
  general_pasteboard.set(std::move(pasteboard));
}

}  // namespace platform::core
