#include "platform/media/pulse_audio_device_watch.h"

#include <pulse/pulseaudio.h>

#include <memory>

#include "platform/core/thread_top.h"
#include "platform/media/pulse_connection.h"

namespace platform::media {

namespace {

// How long the thread waits for the server at a time before it looks whether it should stop.
constexpr auto kStep = std::chrono::milliseconds(100);

struct OperationReleaser {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

void on_event(pa_context*, pa_subscription_event_type_t, uint32_t, void* user) {
  *static_cast<bool*>(user) = true;
}

}  // namespace

PulseAudioDeviceWatch::PulseAudioDeviceWatch(std::string server, Changed changed,
                                             std::chrono::milliseconds retry)
    : server_(std::move(server)),
      changed_(std::move(changed)),
      retry_(retry),
      thread_([this] { core::run_thread_top("device watch", [this] { run(); }); }) {}

PulseAudioDeviceWatch::~PulseAudioDeviceWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_asked_.notify_all();
  thread_.join();
}

void PulseAudioDeviceWatch::run() {
  while (!stopping_) {
    follow();
    if (!stopping_) pause(retry_);
  }
}

void PulseAudioDeviceWatch::follow() {
  auto connection = PulseConnection::open(server_, "Quorbly device watch", retry_);
  if (!connection) return;
  pa_context* context = (*connection)->context();
  bool dirty = false;
  pa_context_set_subscribe_callback(context, on_event, &dirty);
  std::unique_ptr<pa_operation, OperationReleaser> subscribed(
      pa_context_subscribe(context,
                           static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                               PA_SUBSCRIPTION_MASK_SERVER),
                           nullptr, nullptr));
  // The server is there: its microphones are news to a list made while it was not.
  if (changed_) changed_();
  while (!stopping_) {
    if (!(*connection)->run_once(kStep)) break;
    // A burst of events (a device with several profiles) is told once.
    if (dirty) {
      dirty = false;
      if (changed_) changed_();
    }
  }
  pa_context_set_subscribe_callback(context, nullptr, nullptr);
  // The server went away: its microphones went with it.
  if (!stopping_ && changed_) changed_();
}

void PulseAudioDeviceWatch::pause(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  stop_asked_.wait_for(lock, time, [this] { return stopping_.load(); });
}

}  // namespace platform::media
