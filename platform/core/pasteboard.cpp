#include "platform/core/pasteboard.h"

#include "platform/core/log.h"
#include "platform/core/service_slot.h"

namespace platform::core {

namespace {

// Stands in until the application installs its pasteboard: nothing can be written.
class MissingPasteboard final : public Pasteboard {
 public:
  void clear_contents() override {}
  bool set_string(const std::string&) override {
    // Logged so a copy lost for want of a pasteboard leaves a trace; the false return tells the
    // caller nothing was copied.
    system_log("No pasteboard is installed; nothing was copied");
    return false;
  }
  std::vector<std::string> items() const override { return {}; }
};

ServiceSlot<Pasteboard> general_pasteboard([] { return std::make_shared<MissingPasteboard>(); });

}  // namespace

Pasteboard& Pasteboard::general() {
  return general_pasteboard.get();
}

void Pasteboard::set_general(std::shared_ptr<Pasteboard> pasteboard) {
  general_pasteboard.set(std::move(pasteboard));
}

}  // namespace platform::core
