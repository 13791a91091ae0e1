/*
 * Loads the listener module on first use through LoadableModule and passes each listener request
 * on to it. When the module cannot be loaded, each request instead gets a listener whose start()
 * fails with the load error, so the sign-in fails with that reason.
 */
#include "platform/net/loopback_module_loader.h"

namespace platform::net {

namespace {

// What a module that cannot be loaded gives: a listener that never starts, for `reason`.
class UnavailableRedirectListener final : public RedirectListener {
 public:
  explicit UnavailableRedirectListener(std::string reason) : reason_(std::move(reason)) {}

  // Always fails, giving the load error to the caller, so nothing ever listens; port 0 and an
  // empty redirect URI follow from that.
  bool start(std::string* error) override {
    if (error) *error = reason_;
    return false;
  }
  void stop() override {}
  int port() const override { return 0; }
  std::string redirect_uri() const override { return {}; }

 private:
  const std::string reason_;
};

}  // namespace

LoopbackModuleLoader::LoopbackModuleLoader(std::vector<std::filesystem::path> candidates)
    : module_("The sign-in library", kFileName, std::move(candidates), kEntryName) {}

std::vector<std::filesystem::path> LoopbackModuleLoader::places_for(
    const std::filesystem::path& executable) {
  return core::LoadableModule::places_for(executable, kFileName);
}

std::unique_ptr<RedirectListener> LoopbackModuleLoader::make_redirect_listener(
    std::string path, RedirectListener::Handler handler) {
  std::string error;
  // When get returns null it leaves the reason in error, and that text is what the returned
  // listener's start() reports.
  if (LoopbackModule* module = module_.get<LoopbackModule>(error)) {
    return module->make_redirect_listener(std::move(path), std::move(handler));
  }
  return std::make_unique<UnavailableRedirectListener>(error);
}

}  // namespace platform::net
