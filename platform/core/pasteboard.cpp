#include "platform/core/pasteboard.h"

#include <mutex>

namespace platform::core {

namespace {
std::mutex general_mutex;
std::shared_ptr<Pasteboard> general_pasteboard;
}  // namespace

Pasteboard& Pasteboard::general() {
  std::lock_guard lock(general_mutex);
  if (!general_pasteboard) general_pasteboard = std::make_shared<MemoryPasteboard>();
  return *general_pasteboard;
}

void Pasteboard::set_general(std::shared_ptr<Pasteboard> pasteboard) {
  std::lock_guard lock(general_mutex);
  general_pasteboard = std::move(pasteboard);
}

}  // namespace platform::core
