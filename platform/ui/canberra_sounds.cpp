/*
 * Plays named sounds through libcanberra, which is opened at run time with dlopen. CanberraLibrary
 * resolves the four needed functions once and caches either the table or a failure reason.
 * CanberraSounds maps a name to a theme event, makes its context on the first play and frees it
 * through the library's destroy in the unique_ptr deleter. Failures only go to the system log.
 */
#include "platform/ui/canberra_sounds.h"

#include <canberra.h>
#include <dlfcn.h>

#include "platform/core/log.h"

namespace platform::ui {

namespace {

constexpr const char* kSoname = "libcanberra.so.0";

// libcanberra and the sound decoders it brings are loaded with the first sound, not at every
// launch of an application that mostly waits in the tray. Never closed once open.
struct CanberraLibrary {
  decltype(&ca_context_create) create = nullptr;
  decltype(&ca_context_destroy) destroy = nullptr;
  decltype(&ca_context_play) play = nullptr;
  decltype(&ca_strerror) error_text = nullptr;

  // The loaded library, or null with the reason in `error`. From any thread.
  static const CanberraLibrary* load(std::string& error) {
    // The function-local static runs the lambda once, even across threads; an empty string means
    // success, and every later call reuses the result.
    static const std::string failure = [] {
      void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* why = ::dlerror();
        return std::string(kSoname) + " could not be loaded: " + (why ? why : "");
      }
      instance.create = function_in<decltype(ca_context_create)>(handle, "ca_context_create");
      instance.destroy = function_in<decltype(ca_context_destroy)>(handle, "ca_context_destroy");
      instance.play = function_in<decltype(ca_context_play)>(handle, "ca_context_play");
      instance.error_text = function_in<decltype(ca_strerror)>(handle, "ca_strerror");
      // Any missing symbol makes the whole library unusable rather than leaving a null pointer to
      // call.
      if (!instance.create || !instance.destroy || !instance.play || !instance.error_text)
        return std::string(kSoname) + " lacks a function";
      return std::string();
    }();
    error = failure;
    return failure.empty() ? &instance : nullptr;
  }

 private:
  template <class Function>
  static Function* function_in(void* handle, const char* name) {
    return reinterpret_cast<Function*>(::dlsym(handle, name));
  }

  static CanberraLibrary instance;
};

CanberraLibrary CanberraLibrary::instance;

}  // namespace

void CanberraSounds::Release::operator()(ca_context* context) const {
  std::string ignored;
  // A context exists only if an earlier load succeeded, so this load returns the cached table.
  if (const CanberraLibrary* library = CanberraLibrary::load(ignored)) library->destroy(context);
}

CanberraSounds::CanberraSounds() = default;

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
  std::string error;
  const CanberraLibrary* library = CanberraLibrary::load(error);
  if (!library) {
    core::system_log("Could not play the sound " + name + ": " + error);
    return;
  }
  if (!context_) {
    ca_context* context = nullptr;
    // If creation fails, context_ stays null; this play reports not-available, and the next play
    // tries again.
    if (library->create(&context) == CA_SUCCESS) context_.reset(context);
  }
  // Asynchronous: the call queues the sound and returns.
  int result = context_ ? library->play(context_.get(), 0, CA_PROP_EVENT_ID, event.c_str(),
                                        CA_PROP_EVENT_DESCRIPTION, name.c_str(), nullptr)
                        : CA_ERROR_NOTAVAILABLE;
  // Failures of both context creation and playing are logged here with the library's text for the
  // code.
  if (result != CA_SUCCESS)
    core::system_log("Could not play the sound " + name + ": " + library->error_text(result));
}

}  // namespace platform::ui
