/*
 * Lists a PulseAudio server's microphones. It opens a connection, sends the server-info and
 * source-list requests together, and runs the connection's loop until both callbacks have answered
 * or the deadline passes. The callbacks fill a `Listing` on the caller's stack through the user
 * pointer. Once both have answered, each device is marked default by comparing its name with the
 * server's default source name.
 */
#include "platform/media/pulse_audio_devices.h"

#include <pulse/pulseaudio.h>

#include <memory>

#include "platform/media/pulse_connection.h"

namespace platform::media {

namespace {

// Drops this side's reference to a request when the listing returns, whether it succeeded or
// failed.
struct OperationReleaser {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

struct Listing {
  std::string default_source;
  std::vector<AudioDevice> devices;
  bool have_server_info = false;
  bool have_sources = false;
};

// The default name stays empty when the server names none, but the flag is still set so the wait
// can end.
void on_server_info(pa_context*, const pa_server_info* info, void* user) {
  auto* listing = static_cast<Listing*>(user);
  if (info && info->default_source_name) listing->default_source = info->default_source_name;
  listing->have_server_info = true;
}

// Called once per source, then once more with `eol` set to mark the end of the list.
void on_source_info(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* listing = static_cast<Listing*>(user);
  if (eol) {
    listing->have_sources = true;
    return;
  }
  // A source whose `monitor_of_sink` is a real index monitors an output, so it is left out, as is
  // one with no name.
  if (!info || info->monitor_of_sink != PA_INVALID_INDEX || !info->name) return;
  listing->devices.push_back(
      {info->name, info->description ? info->description : info->name, false});
}

}  // namespace

Result<std::vector<AudioDevice>> PulseAudioDevices::list(const std::string& server,
                                                         std::chrono::milliseconds timeout) {
  using Failure = Result<std::vector<AudioDevice>>;
  // Taken before connecting so that connecting and listing share one timeout: with 5 s, a
  // connection taking 2 s leaves 3 s for both answers.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto connection = PulseConnection::open(server, "Quorbly device list", timeout);
  if (!connection) {
    return Failure::failure("Cannot connect to the sound server: " + connection.error);
  }
  pa_context* context = (*connection)->context();
  Listing listing;
  std::unique_ptr<pa_operation, OperationReleaser> server_info(
      pa_context_get_server_info(context, on_server_info, &listing));
  std::unique_ptr<pa_operation, OperationReleaser> sources(
      pa_context_get_source_info_list(context, on_source_info, &listing));
  // A null operation means the request could not be sent at all.
  if (!server_info || !sources ||
      !(*connection)
           ->run_until([&] { return listing.have_server_info && listing.have_sources; },
                       deadline)) {
    return Failure::failure("The sound server did not list its sources");
  }
  // Matched on the server's source name, so at most one device matches.
  for (auto& device : listing.devices)
    device.is_default = device.unique_id == listing.default_source;
  return Result<std::vector<AudioDevice>>::success(std::move(listing.devices));
}

}  // namespace platform::media
