#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/media/audio_device.h"

namespace platform::media {

// Follows a PulseAudio server's microphones (PipeWire's PulseAudio service included) from a
// thread of its own: `changed` is called on that thread when the server comes up (it may start
// after the watch, and is looked for again every `retry` while it is not there), when a source
// comes, goes or changes, when the default source changes, and when the server goes away. The
// destructor stops the thread, waiting at most a fraction of a second.
class PulseAudioDeviceWatch final : public AudioDeviceWatch {
 public:
  using Changed = std::function<void()>;

  // `server` empty means the default server ($PULSE_SERVER, else the user's).
  PulseAudioDeviceWatch(std::string server, Changed changed,
                        std::chrono::milliseconds retry = std::chrono::seconds(1));
  ~PulseAudioDeviceWatch() override;
  PulseAudioDeviceWatch(const PulseAudioDeviceWatch&) = delete;
  PulseAudioDeviceWatch& operator=(const PulseAudioDeviceWatch&) = delete;

 private:
  void run();
  // Follows one connection until it is lost or the watch stops.
  void follow();
  // Waits `time`, or less when the watch stops meanwhile.
  void pause(std::chrono::milliseconds time);

  const std::string server_;
  const Changed changed_;
  const std::chrono::milliseconds retry_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // with stop_asked_, wakes a pause at once
  std::condition_variable stop_asked_;
  std::thread thread_;  // last: it starts once everything above is set
};

}  // namespace platform::media
