#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/screen_cast_backend/backend_script.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_buffer;
struct spa_source;

namespace quorbly::test_support {

// A screen as a compositor shares it: a PipeWire video source (BGRx in memory, or in DMA-BUFs of
// its own when the script says so) showing a grey picture that moves, with its frame number in
// sixteen black or white blocks along the top (the highest bit on the left). The session manager
// links it to the streams that ask for its node.
class TestScreenStream {
 public:
  // Pictures of the counter band: its height is a sixth of the picture's.
  static constexpr int kCounterBits = 16;

  TestScreenStream(std::filesystem::path state_dir, int width, int height,
                   std::function<void()> ended);
  ~TestScreenStream();
  TestScreenStream(const TestScreenStream&) = delete;
  TestScreenStream& operator=(const TestScreenStream&) = delete;

  // Connects to the PipeWire daemon of $XDG_RUNTIME_DIR; the node id, or 0 on failure.
  std::uint32_t start();
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Listeners;

  void on_tick();
  void on_process();
  void on_format();
  void add_dma_buf(pw_buffer* buffer);
  void remove_dma_buf(pw_buffer* buffer);
  void update_formats();
  void end_stream();

  std::filesystem::path state_dir_;
  int width_;
  int height_;
  std::function<void()> ended_;
  BackendScript script_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_source* timer_ = nullptr;
  Listeners* listeners_ = nullptr;
  std::uint32_t node_id_ = 0;
  bool streaming_ = false;
  long long ticks_streaming_ = 0;
  bool picture_wanted_ = false;
  std::uint32_t frame_ = 0;
  bool resized_ = false;
  bool ended_stream_ = false;
};

}  // namespace quorbly::test_support
