#include "platform/core/url_opener.h"

#include "platform/core/log.h"
#include "platform/core/service_slot.h"

namespace platform::core {

namespace {

// Stands in until the application installs its opener: no address opens.
class MissingUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string&) override {
    system_log("No browser opener is installed; the address was not opened");
    return false;
  }
};

ServiceSlot<UrlOpener> shared_opener([] { return std::make_shared<MissingUrlOpener>(); });

}  // namespace

UrlOpener& UrlOpener::shared() {
  return shared_opener.get();
}

void UrlOpener::set_shared(std::shared_ptr<UrlOpener> opener) {
  shared_opener.set(std::move(opener));
}

}  // namespace platform::core
