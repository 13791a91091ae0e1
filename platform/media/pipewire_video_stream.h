#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/media/media_result.h"
#include "platform/media/picture_fitter.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_stream;
struct pw_buffer;
struct spa_data;
struct spa_pod;

namespace platform::media {

class DmaBufMapping;

// A video stream read from a PipeWire node over a remote the desktop portal opened, on
// PipeWire's own thread. Asks for pictures with four bytes a pixel (BGRx, RGBx, BGRA or RGBA), at
// whatever size the producer sends, in memory (MemFd or MemPtr) or, from a producer that shares
// nothing else, in linear DMA-BUFs it maps; the producer may change size or format at any time.
// Pictures that cannot be read end the stream with kScreenUnreadable: at once before the first
// readable picture, after a second of them once pictures came.
class PipeWireVideoStream {
 public:
  struct Picture {
    const std::uint8_t* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    PictureFitter::Layout layout = PictureFitter::Layout::bgrx;
  };
  struct Handlers {
    // Each new picture, on PipeWire's thread; the data is valid during the call only.
    std::function<void(const Picture&)> picture;
    // Once, on PipeWire's thread, when no more pictures will come.
    std::function<void(const std::string& reason)> ended;
  };

  // Takes over `remote_fd` (closed on failure too).
  static Result<std::unique_ptr<PipeWireVideoStream>> connect(int remote_fd, std::uint32_t node_id,
                                                              Handlers handlers);

 private:
  struct Token {};

 public:
  PipeWireVideoStream(Token, std::uint32_t node_id, Handlers handlers);
  ~PipeWireVideoStream();
  PipeWireVideoStream(const PipeWireVideoStream&) = delete;
  PipeWireVideoStream& operator=(const PipeWireVideoStream&) = delete;

 private:
  struct Listeners;
  // What the stream keeps for each of the producer's buffers: a DMA-BUF's mapping, or why it has
  // none.
  struct BufferMemory {
    std::unique_ptr<DmaBufMapping> mapping;
    std::string fault;
  };

  Status open(int remote_fd);
  // Once the registry shows the node: the stream, asking the session manager for that node.
  void connect_stream(const char* serial);
  void on_format(const spa_pod* param);
  void on_add_buffer(pw_buffer* buffer);
  void on_process();
  void read_picture(pw_buffer* buffer, const spa_data& data);
  void unreadable(const std::string& fault);
  void on_state(int state, const char* error);
  void end(const std::string& reason);

  std::uint32_t node_id_;
  Handlers handlers_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  pw_stream* stream_ = nullptr;
  std::unique_ptr<Listeners> listeners_;
  // PipeWire's thread only.
  int width_ = 0;
  int height_ = 0;
  PictureFitter::Layout layout_ = PictureFitter::Layout::bgrx;
  int listed_seq_ = 0;
  bool has_format_ = false;
  bool streaming_ = false;
  bool ended_ = false;
  std::unordered_map<pw_buffer*, BufferMemory> memories_;
  bool read_any_ = false;
  std::optional<std::chrono::steady_clock::time_point> unreadable_since_;
};

}  // namespace platform::media
