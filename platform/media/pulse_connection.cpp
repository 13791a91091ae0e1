/*
 * Owns a PulseAudio main loop and its context. `open()` connects and runs the loop until the
 * context is ready or time runs out. `run_until` and `run_once` drive the loop by hand (prepare,
 * poll, dispatch), so every wait is bounded by a deadline. `is_lost` and `error` read the
 * context's state.
 */
#include "platform/media/pulse_connection.h"

#include <algorithm>
#include <cstdint>

namespace platform::media {

Result<std::unique_ptr<PulseConnection>> PulseConnection::open(const std::string& server,
                                                               const char* client_name,
                                                               std::chrono::milliseconds timeout) {
  using Failure = Result<std::unique_ptr<PulseConnection>>;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return Failure::failure(pa_strerror(PA_ERR_INTERNAL));
  auto connection = std::make_unique<PulseConnection>(Token{}, loop, client_name);
  // `pa_context_new` returned null.
  if (!connection->context_) return Failure::failure(pa_strerror(PA_ERR_INTERNAL));
  pa_context* context = connection->context();
  // `PA_CONTEXT_NOAUTOSPAWN` keeps a missing server from being started, and a null name selects
  // the default server.
  if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0) {
    return Failure::failure(connection->error());
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!connection->run_until(
          [context] { return pa_context_get_state(context) == PA_CONTEXT_READY; }, deadline)) {
    return Failure::failure(connection->error());
  }
  return Failure::success(std::move(connection));
}

PulseConnection::PulseConnection(Token, pa_mainloop* loop, const char* client_name)
    : loop_(loop), context_(pa_context_new(pa_mainloop_get_api(loop), client_name)) {}

// The context is declared after the loop, so it is disconnected and released before the loop it
// belongs to is freed.
PulseConnection::~PulseConnection() = default;

// `done` is checked first, so a condition that already holds returns true without touching the
// loop.
bool PulseConnection::run_until(const std::function<bool()>& done, Deadline deadline) {
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed on each pass and handed to `run_once`, so no single wait
    // outlasts the deadline.
    if (left.count() <= 0 || !run_once(left)) return false;
  }
  return true;
}

bool PulseConnection::run_once(std::chrono::microseconds wait) {
  if (is_lost()) return false;
  // Capped at 10^9 µs (1000 s) so it fits an `int`; for a deadline an hour away, the loop simply
  // goes around again.
  const int timeout_us = static_cast<int>(std::min<std::int64_t>(wait.count(), 1000000000));
  return pa_mainloop_prepare(loop_.get(), timeout_us) >= 0 && pa_mainloop_poll(loop_.get()) >= 0 &&
         pa_mainloop_dispatch(loop_.get()) >= 0 && !is_lost();
}

bool PulseConnection::is_lost() const {
  const auto state = pa_context_get_state(context_.get());
  return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

std::string PulseConnection::error() const {
  const int code = pa_context_errno(context_.get());
  // Time ran out while the server said nothing wrong.
  return pa_strerror(code == PA_OK ? PA_ERR_TIMEOUT : code);
}

}  // namespace platform::media
