#include "platform/media/pulse_audio_devices.h"

#include <pulse/pulseaudio.h>

#include <memory>

namespace platform::media {

namespace {

struct MainloopFreer {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextReleaser {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct OperationReleaser {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

struct Listing {
  std::string default_source;
  std::vector<AudioDevice> devices;
  bool have_server_info = false;
  bool have_sources = false;
};

void on_server_info(pa_context*, const pa_server_info* info, void* user) {
  auto* listing = static_cast<Listing*>(user);
  if (info && info->default_source_name) listing->default_source = info->default_source_name;
  listing->have_server_info = true;
}

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* listing = static_cast<Listing*>(user);
  if (eol) {
    listing->have_sources = true;
    return;
  }
  if (!info || info->monitor_of_sink != PA_INVALID_INDEX || !info->name) return;
  listing->devices.push_back(
      {info->name, info->description ? info->description : info->name, false});
}

}  // namespace

Result<std::vector<AudioDevice>> PulseAudioDevices::list(const std::string& server,
                                                         std::chrono::milliseconds timeout) {
  using Failure = Result<std::vector<AudioDevice>>;
  std::unique_ptr<pa_mainloop, MainloopFreer> loop(pa_mainloop_new());
  if (!loop) return Failure::failure("Cannot create a PulseAudio main loop");
  std::unique_ptr<pa_context, ContextReleaser> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "Quorbly device list"));
  if (!context) return Failure::failure("Cannot create a PulseAudio context");
  if (pa_context_connect(context.get(), server.empty() ? nullptr : server.c_str(),
                         PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return Failure::failure(std::string("Cannot connect to the sound server: ") +
                            pa_strerror(pa_context_errno(context.get())));
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Runs the loop until `done` holds; false on a failed connection or when time runs out.
  auto run_until = [&](auto done) {
    while (!done()) {
      const auto state = pa_context_get_state(context.get());
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 ||
          pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0) {
        return false;
      }
    }
    return true;
  };

  if (!run_until([&] { return pa_context_get_state(context.get()) == PA_CONTEXT_READY; })) {
    return Failure::failure(std::string("Cannot connect to the sound server: ") +
                            pa_strerror(pa_context_errno(context.get())));
  }
  Listing listing;
  std::unique_ptr<pa_operation, OperationReleaser> server_info(
      pa_context_get_server_info(context.get(), on_server_info, &listing));
  std::unique_ptr<pa_operation, OperationReleaser> sources(
      pa_context_get_source_info_list(context.get(), on_source_info, &listing));
  if (!server_info || !sources ||
      !run_until([&] { return listing.have_server_info && listing.have_sources; })) {
    return Failure::failure("The sound server did not list its sources");
  }
  for (auto& device : listing.devices)
    device.is_default = device.unique_id == listing.default_source;
  return Result<std::vector<AudioDevice>>::success(std::move(listing.devices));
}

}  // namespace platform::media
