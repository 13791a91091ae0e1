#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/media_result.h"

namespace platform::media {

// A connection to a PulseAudio server (PipeWire's PulseAudio service included) with a main loop of
// its own, which the owner runs on whichever thread uses the connection, one at a time. Nothing
// waits on the server for longer than asked, so a server that stops answering cannot hang anyone.
class PulseConnection {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // `server` empty means the default server ($PULSE_SERVER, else the user's). Fails with the
  // server's reason when it cannot be reached in `timeout`.
  static Result<std::unique_ptr<PulseConnection>> open(const std::string& server,
                                                       const char* client_name,
                                                       std::chrono::milliseconds timeout);

 private:
  struct Token {};

 public:
  PulseConnection(Token, pa_mainloop* loop, const char* client_name);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_context* context() const { return context_.get(); }
  // Runs the loop until `done` holds: false when the connection fails or `deadline` passes first.
  bool run_until(const std::function<bool()>& done, Deadline deadline);
  // Handles what the server sent, waiting at most `wait` for it; false when the connection failed.
  bool run_once(std::chrono::microseconds wait);
  bool is_lost() const;
  // The server's description of the last failure.
  std::string error() const;

 private:
  struct MainloopFreer {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
  };
  struct ContextReleaser {
    void operator()(pa_context* context) const {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
  };

  std::unique_ptr<pa_mainloop, MainloopFreer> loop_;
  std::unique_ptr<pa_context, ContextReleaser> context_;
};

}  // namespace platform::media
