#include "platform/ui/canberra_sounds.h"

#include <canberra.h>

#include "platform/core/log.h"

namespace platform::ui {

void CanberraSounds::Release::operator()(ca_context* context) const {
  ca_context_destroy(context);
}

CanberraSounds::CanberraSounds() {
  ca_context* context = nullptr;
  if (ca_context_create(&context) == CA_SUCCESS) context_.reset(context);
}

CanberraSounds::~CanberraSounds() = default;

std::string CanberraSounds::event_id(const std::string& name) {
  if (name == "Glass") return "complete";
  if (name == "Basso") return "dialog-error";
  return {};
}

void CanberraSounds::play(const std::string& name) {
  const std::string event = event_id(name);
  if (event.empty()) {
    core::system_log("No sound named " + name);
    return;
  }
  // Asynchronous: the call queues the sound and returns.
  int result = context_ ? ca_context_play(context_.get(), 0, CA_PROP_EVENT_ID, event.c_str(),
                                          CA_PROP_EVENT_DESCRIPTION, name.c_str(), nullptr)
                        : CA_ERROR_NOTAVAILABLE;
  if (result != CA_SUCCESS)
    core::system_log("Could not play the sound " + name + ": " + ca_strerror(result));
}

}  // namespace platform::ui
