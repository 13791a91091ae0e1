/*
 * Serves a synthetic screen as a PipeWire output stream that paces itself. start() builds a thread
 * loop, context, core and stream, installs the stream listeners and a 60 Hz timer, then waits for
 * the node id. Every callback runs on the loop thread: on_tick decides from the script whether a
 * picture is due and triggers on_process, which paints the dequeued buffer; on_format answers a
 * format with buffer needs, and the DMA-BUF hooks back buffers with memfds. end_stream destroys
 * the stream from the timer and reports through the ended callback.
 */
#include "tests/support/screen_cast_backend/test_screen_stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

namespace quorbly::test_support {

namespace {
// Pictures a second of a moving screen, and the most the format advertises.
constexpr int kFrameRate = 30;
// Twice the frame rate: a moving screen sends a picture every other tick, bursts two on
// consecutive ticks.
constexpr int kTicksPerSecond = 60;
// Bursts: two pictures a tick apart in every six ticks (twenty a second, in pairs).
constexpr int kBurstPeriod = 6;

// The layout of graphics memory with rows one after the other (DRM_FORMAT_MOD_LINEAR).
constexpr std::int64_t kLinearModifier = 0;

// BGRx of one size, sent as the screen changes, at most at the frame rate; in DMA-BUFs, the
// format names their layout, as a compositor's does.
const spa_pod* build_format(spa_pod_builder& builder, int width, int height, bool dma_buf) {
  spa_rectangle size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  // A 0/1 frame rate declares a variable rate, capped by max_rate.
  spa_fraction rate{0, 1};
  spa_fraction max_rate{kFrameRate, 1};
  spa_pod_frame object;
  spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(
      &builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&max_rate), 0);
  if (dma_buf) {
    // Mandatory: a consumer must accept the linear modifier for the format to match.
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
    spa_pod_builder_long(&builder, kLinearModifier);
  }
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}
}  // namespace

struct TestScreenStream::Listeners {
  spa_hook stream{};
  pw_stream_events stream_events{};
};

TestScreenStream::TestScreenStream(std::filesystem::path state_dir, int width, int height,
                                   std::function<void()> ended)
    : state_dir_(std::move(state_dir)),
      width_(width),
      height_(height),
      ended_(std::move(ended)),
      listeners_(new Listeners) {
  pw_init(nullptr, nullptr);
}

// The loop thread is stopped first so no callback runs on this object while it is torn down; the
// rest go in reverse order of creation.
TestScreenStream::~TestScreenStream() {
  if (loop_) pw_thread_loop_stop(loop_);
  if (stream_) pw_stream_destroy(stream_);
  if (core_) pw_core_disconnect(core_);
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
  delete listeners_;
}

// Replaces the advertised format with one of the current size, for the link to renegotiate.
void TestScreenStream::update_formats() {
  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {build_format(builder, width_, height_, script_.dma_buf)};
  pw_stream_update_params(stream_, params, 1);
}

std::uint32_t TestScreenStream::start() {
  script_ = BackendScript::read(state_dir_);
  loop_ = pw_thread_loop_new("test-screen", nullptr);
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  // On failure the partly made objects stay in the members for the destructor to free; 0 tells the
  // caller there is no node.
  if (!context_ || pw_thread_loop_start(loop_) < 0) return 0;
  pw_thread_loop_lock(loop_);
  core_ = pw_context_connect(context_, nullptr, 0);
  if (!core_) {
    pw_thread_loop_unlock(loop_);
    return 0;
  }
  auto& l = *listeners_;
  stream_ = pw_stream_new(core_, "test-screen",
                          pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE,
                                            "Video", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  l.stream_events.version = PW_VERSION_STREAM_EVENTS;
  l.stream_events.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                                     const char*) {
    auto* self = static_cast<TestScreenStream*>(data);
    // Only the first switch to streaming counts: it logs once and asks for a first picture, which
    // is all a still screen sends.
    if (state == PW_STREAM_STATE_STREAMING && !self->streaming_) {
      self->streaming_ = true;
      self->picture_wanted_ = true;
      BackendScript::log(self->state_dir_, "streaming");
    }
  };
  l.stream_events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
    if (id == SPA_PARAM_Format && param) static_cast<TestScreenStream*>(data)->on_format();
  };
  l.stream_events.process = [](void* data) { static_cast<TestScreenStream*>(data)->on_process(); };
  l.stream_events.add_buffer = [](void* data, pw_buffer* buffer) {
    static_cast<TestScreenStream*>(data)->add_dma_buf(buffer);
  };
  l.stream_events.remove_buffer = [](void* data, pw_buffer* buffer) {
    static_cast<TestScreenStream*>(data)->remove_dma_buf(buffer);
  };
  pw_stream_add_listener(stream_, &l.stream, &l.stream_events, this);

  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {build_format(builder, width_, height_, script_.dma_buf)};
  // DMA-BUFs come from the producer's own allocator, as a compositor's do.
  const auto flags = PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS |
                     (script_.dma_buf ? PW_STREAM_FLAG_ALLOC_BUFFERS : 0);
  // DRIVER makes this stream pace the graph, so pictures go out when on_tick triggers a process;
  // MAP_BUFFERS has buffers mapped for on_process to write into.
  pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, static_cast<pw_stream_flags>(flags),
                    params, 1);

  timer_ = pw_loop_add_timer(
      pw_thread_loop_get_loop(loop_),
      [](void* data, std::uint64_t) { static_cast<TestScreenStream*>(data)->on_tick(); }, this);
  timespec interval{0, 1000000000L / kTicksPerSecond};
  // Relative and repeating: 1000000000 / 60 gives a tick about every 16.7 ms, the first after one
  // interval.
  pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &interval, &interval, false);

  // The node's id is known once the daemon registered it.
  for (int i = 0; i < 500 && pw_stream_get_node_id(stream_) == SPA_ID_INVALID; ++i) {
    // Up to 500 pauses of 10 ms, about five seconds; the lock is released while sleeping so the
    // loop thread can take in the daemon's answer.
    pw_thread_loop_unlock(loop_);
    timespec pause{0, 10000000};
    nanosleep(&pause, nullptr);
    pw_thread_loop_lock(loop_);
  }
  node_id_ = pw_stream_get_node_id(stream_);
  pw_thread_loop_unlock(loop_);
  return node_id_ == SPA_ID_INVALID ? 0 : node_id_;
}

// Answers a negotiated format with buffer needs: at 640x360 the stride is 2560 bytes and each
// buffer 921600, 4 buffers preferred within 2 to 8, one data block each.
void TestScreenStream::on_format() {
  const int stride = width_ * 4;
  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * height_), SPA_PARAM_BUFFERS_stride,
      SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int(script_.dma_buf ? 1 << SPA_DATA_DmaBuf
                                               : (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
  pw_stream_update_params(stream_, params, 1);
  // A picture follows each new format, also for a still screen and after a resize.
  picture_wanted_ = true;
}

void TestScreenStream::add_dma_buf(pw_buffer* buffer) {
  if (!script_.dma_buf) return;
  spa_data& data = buffer->buffer->datas[0];
  const auto size = static_cast<std::uint32_t>(width_ * 4 * height_);
  // A memfd of one full picture stands in for graphics memory; on any failure the buffer is left
  // without memory and on_process queues it empty.
  const int fd = memfd_create("test-screen-dma-buf", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) < 0) {
    if (fd >= 0) close(fd);
    return;
  }
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return;
  }
  data.type = SPA_DATA_DmaBuf;
  data.flags = SPA_DATA_FLAG_READWRITE;
  data.fd = fd;
  data.mapoffset = 0;
  data.maxsize = size;
  data.data = memory;
}

void TestScreenStream::remove_dma_buf(pw_buffer* buffer) {
  if (!script_.dma_buf) return;
  spa_data& data = buffer->buffer->datas[0];
  // Both are reset afterwards, so a second removal neither unmaps nor closes anything.
  if (data.data) munmap(data.data, data.maxsize);
  if (data.fd >= 0) close(static_cast<int>(data.fd));
  data.data = nullptr;
  data.fd = -1;
}

void TestScreenStream::on_tick() {
  // No tick counts before streaming, so every *_after_ms is measured from that moment; after
  // end_stream stream_ is null and the timer does nothing.
  if (!stream_ || !streaming_) return;
  ++ticks_streaming_;
  // For example, tick 30 gives 30 * 1000 / 60 = 500 ms.
  const long long elapsed_ms = ticks_streaming_ * 1000 / kTicksPerSecond;
  if (script_.end_after_ms >= 0 && elapsed_ms >= script_.end_after_ms) {
    end_stream();
    return;
  }
  // Happens once; that tick sends no picture, and buffers of the old size fail the size check in
  // on_process until new ones arrive.
  if (script_.resize_after_ms >= 0 && elapsed_ms >= script_.resize_after_ms && !resized_) {
    resized_ = true;
    width_ *= 2;
    height_ *= 2;
    update_formats();
    BackendScript::log(state_dir_, "resized");
    return;
  }
  // A still screen changes no more after its first pictures; a moving one at the frame rate, or
  // in bursts.
  if (script_.bursts) {
    // Ticks 6 and 7, 12 and 13 and so on: two pictures a tick apart in every six.
    if (ticks_streaming_ % kBurstPeriod < 2) picture_wanted_ = true;
  } else if (!script_.still && ticks_streaming_ % 2 == 0) {
    picture_wanted_ = true;
  }
  if (picture_wanted_) pw_stream_trigger_process(stream_);
}

void TestScreenStream::on_process() {
  // With no free buffer the picture is skipped and picture_wanted_ stays set for the next tick.
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  if (!buffer) return;
  spa_data& data = buffer->buffer->datas[0];
  const int stride = width_ * 4;
  // A buffer without memory or too small for the current size, as after a resize, is queued back
  // empty.
  if (!data.data || data.maxsize < static_cast<std::uint32_t>(stride * height_)) {
    data.chunk->size = 0;
    pw_stream_queue_buffer(stream_, buffer);
    return;
  }
  auto* pixels = static_cast<std::uint8_t*>(data.data);
  // At 640x360 the band is 60 rows and each block 40 pixels wide; columns past the sixteenth block
  // give a negative bit and stay black.
  const int band = height_ / 6;
  const int block = width_ / kCounterBits;
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* row = pixels + y * stride;
    for (int x = 0; x < width_; ++x) {
      std::uint8_t value;
      if (y < band) {
        const int bit = kCounterBits - 1 - x / block;
        value = bit >= 0 && (frame_ >> bit) & 1 ? 255 : 0;
      } else {
        // A grey ramp from 64 to 191 shifted by 4 pixels each frame, so consecutive pictures
        // differ.
        value = static_cast<std::uint8_t>(64 + (x + frame_ * 4) % 128);
      }
      row[x * 4 + 0] = value;
      row[x * 4 + 1] = value;
      row[x * 4 + 2] = value;
      row[x * 4 + 3] = 255;
    }
  }
  const long long elapsed_ms = ticks_streaming_ * 1000 / kTicksPerSecond;
  // From then on every picture is spoilt: its offset equals maxsize, so offset plus size runs past
  // the end of the buffer.
  const bool spoilt = script_.unreadable_after_ms >= 0 && elapsed_ms >= script_.unreadable_after_ms;
  // A spoilt picture starts where its buffer ends.
  data.chunk->offset = spoilt ? data.maxsize : 0;
  data.chunk->size = stride * height_;
  data.chunk->stride = stride;
  pw_stream_queue_buffer(stream_, buffer);
  ++frame_;
  picture_wanted_ = false;
}

void TestScreenStream::end_stream() {
  if (ended_stream_) return;
  ended_stream_ = true;
  // The hook goes before the stream so no stream callback arrives during destruction; a null
  // stream_ stops on_tick and a second destroy in the destructor.
  spa_hook_remove(&listeners_->stream);
  pw_stream_destroy(stream_);
  stream_ = nullptr;
  BackendScript::log(state_dir_, "ended");
  if (ended_) ended_();
}

}  // namespace quorbly::test_support
