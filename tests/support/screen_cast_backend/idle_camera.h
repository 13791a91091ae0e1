#pragma once

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace quorbly::test_support {

// A camera beside the screen, as desktops have: a PipeWire video source that the session manager
// prefers to any other when a stream asks for no node it can find, and that never sends a
// picture. A screen stream linked to it instead of the screen's node shows nothing.
class IdleCamera {
 public:
  IdleCamera();
  ~IdleCamera();
  IdleCamera(const IdleCamera&) = delete;
  IdleCamera& operator=(const IdleCamera&) = delete;

  // Connects to the PipeWire daemon of $XDG_RUNTIME_DIR; false on failure.
  bool start();

 private:
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
};

}  // namespace quorbly::test_support
