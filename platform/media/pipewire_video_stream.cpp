#include "platform/media/pipewire_video_stream.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include "platform/media/capture_source.h"

namespace platform::media {

namespace {

constexpr int kBytesPerPixel = 4;

void initialise_pipewire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::optional<PictureFitter::Layout> layout_of(spa_video_format format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
      return PictureFitter::Layout::bgrx;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
      return PictureFitter::Layout::rgbx;
    default:
      return std::nullopt;
  }
}

// Raw video in memory, four bytes a pixel, any size and rate the producer likes.
const spa_pod* build_formats(spa_pod_builder& builder) {
  spa_rectangle default_size{1920, 1080};
  spa_rectangle min_size{1, 1};
  spa_rectangle max_size{16384, 16384};
  spa_fraction default_rate{30, 1};
  spa_fraction min_rate{0, 1};
  spa_fraction max_rate{1000, 1};
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                             SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
      SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate)));
}

// Buffers the process can read directly: memory file descriptors or plain memory.
const spa_pod* build_buffers(spa_pod_builder& builder) {
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(8, 2, 32), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
}

}  // namespace

struct PipeWireVideoStream::Listeners {
  spa_hook core{};
  spa_hook registry{};
  spa_hook stream{};
  pw_core_events core_events{};
  pw_registry_events registry_events{};
  pw_stream_events stream_events{};
};

Result<std::unique_ptr<PipeWireVideoStream>> PipeWireVideoStream::connect(int remote_fd,
                                                                          std::uint32_t node_id,
                                                                          Handlers handlers) {
  using Outcome = Result<std::unique_ptr<PipeWireVideoStream>>;
  auto stream = std::make_unique<PipeWireVideoStream>(Token{}, node_id, std::move(handlers));
  if (Status status = stream->open(remote_fd); !status) return Outcome::failure(status.error);
  return Outcome::success(std::move(stream));
}

PipeWireVideoStream::PipeWireVideoStream(Token, std::uint32_t node_id, Handlers handlers)
    : node_id_(node_id), handlers_(std::move(handlers)), listeners_(std::make_unique<Listeners>()) {
  initialise_pipewire();
}

Status PipeWireVideoStream::open(int remote_fd) {
  loop_ = pw_thread_loop_new("screen-stream", nullptr);
  if (!loop_) {
    if (remote_fd >= 0) ::close(remote_fd);
    return Status::failure("Cannot start PipeWire's thread");
  }
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (!context_ || pw_thread_loop_start(loop_) < 0) {
    if (remote_fd >= 0) ::close(remote_fd);
    return Status::failure("Cannot start PipeWire's thread");
  }
  pw_thread_loop_lock(loop_);
  // The core owns the descriptor from here on, also when connecting fails.
  core_ = pw_context_connect_fd(context_, remote_fd, nullptr, 0);
  if (!core_) {
    pw_thread_loop_unlock(loop_);
    return Status::failure("Cannot connect to the screen's PipeWire stream");
  }

  auto& l = *listeners_;
  l.core_events.version = PW_VERSION_CORE_EVENTS;
  l.core_events.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    static_cast<PipeWireVideoStream*>(data)->end(std::string("The connection to PipeWire broke (") +
                                                 (message ? message : spa_strerror(res)) + ")");
  };
  // The registry's first listing is complete when the daemon answers the sync sent after it.
  l.core_events.done = [](void* data, std::uint32_t id, int seq) {
    auto* self = static_cast<PipeWireVideoStream*>(data);
    if (id != PW_ID_CORE || seq != self->listed_seq_ || self->stream_) return;
    self->end("The screen's PipeWire node is not there");
  };
  pw_core_add_listener(core_, &l.core, &l.core_events, this);

  // The registry shows the node (the portal's remote shows nothing else), with the serial the
  // session manager knows it by; its going away is how a producer that stops sharing shows itself.
  registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  l.registry_events.version = PW_VERSION_REGISTRY_EVENTS;
  l.registry_events.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type,
                                std::uint32_t, const spa_dict* props) {
    auto* self = static_cast<PipeWireVideoStream*>(data);
    if (id != self->node_id_ || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    self->connect_stream(props ? spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL) : nullptr);
  };
  l.registry_events.global_remove = [](void* data, std::uint32_t id) {
    auto* self = static_cast<PipeWireVideoStream*>(data);
    if (id == self->node_id_) self->end(kScreenSharingStopped);
  };
  pw_registry_add_listener(registry_, &l.registry, &l.registry_events, this);
  listed_seq_ = pw_core_sync(core_, PW_ID_CORE, 0);
  pw_thread_loop_unlock(loop_);
  return Status::success();
}

void PipeWireVideoStream::connect_stream(const char* serial) {
  if (stream_ || ended_) return;
  // The session manager links the stream to its target: WirePlumber finds it by the serial in
  // target.object, older session managers by the id pw_stream_connect puts in node.target.
  pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr);
  if (serial) pw_properties_set(properties, PW_KEY_TARGET_OBJECT, serial);
  stream_ = pw_stream_new(core_, "Screen capture", properties);
  if (!stream_) {
    end("Cannot make a PipeWire stream");
    return;
  }
  auto& l = *listeners_;
  l.stream_events.version = PW_VERSION_STREAM_EVENTS;
  l.stream_events.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                                     const char* error) {
    static_cast<PipeWireVideoStream*>(data)->on_state(state, error);
  };
  l.stream_events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
    if (id == SPA_PARAM_Format) static_cast<PipeWireVideoStream*>(data)->on_format(param);
  };
  l.stream_events.process = [](void* data) {
    static_cast<PipeWireVideoStream*>(data)->on_process();
  };
  pw_stream_add_listener(stream_, &l.stream, &l.stream_events, this);

  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {build_formats(builder)};
  const int ret = pw_stream_connect(
      stream_, PW_DIRECTION_INPUT, node_id_,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params,
      1);
  if (ret < 0) {
    end(std::string("Cannot connect to the screen's PipeWire stream (") + spa_strerror(ret) + ")");
  }
}

PipeWireVideoStream::~PipeWireVideoStream() {
  // The stream goes quiet first, then the loop stops, and only then does anything it may still
  // touch go away.
  if (loop_ && stream_) {
    pw_thread_loop_lock(loop_);
    pw_stream_disconnect(stream_);
    pw_thread_loop_unlock(loop_);
  }
  if (loop_) pw_thread_loop_stop(loop_);
  if (stream_) {
    spa_hook_remove(&listeners_->stream);
    pw_stream_destroy(stream_);
  }
  if (registry_) {
    spa_hook_remove(&listeners_->registry);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  }
  if (core_) {
    spa_hook_remove(&listeners_->core);
    pw_core_disconnect(core_);
  }
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
}

void PipeWireVideoStream::on_state(int state, const char* error) {
  if (state == PW_STREAM_STATE_ERROR) {
    end(std::string("The screen's PipeWire stream failed (") + (error ? error : "no reason") + ")");
  } else if (state == PW_STREAM_STATE_STREAMING) {
    streaming_ = true;
  } else if (state == PW_STREAM_STATE_UNCONNECTED && streaming_) {
    end(kScreenSharingStopped);
  }
}

void PipeWireVideoStream::on_format(const spa_pod* param) {
  has_format_ = false;
  if (!param) return;  // the format was cleared: wait for the next one
  spa_video_info_raw info{};
  std::uint32_t media_type = 0;
  std::uint32_t media_subtype = 0;
  if (spa_format_parse(param, &media_type, &media_subtype) < 0 ||
      media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw ||
      spa_format_video_raw_parse(param, &info) < 0) {
    end("The screen's stream offers no picture format that can be read");
    return;
  }
  const auto layout = layout_of(info.format);
  if (!layout || info.size.width == 0 || info.size.height == 0) {
    end("The screen's stream offers no picture format that can be read");
    return;
  }
  width_ = static_cast<int>(info.size.width);
  height_ = static_cast<int>(info.size.height);
  layout_ = *layout;
  has_format_ = true;

  std::uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {build_buffers(builder)};
  pw_stream_update_params(stream_, params, 1);
}

void PipeWireVideoStream::on_process() {
  // Only the newest picture matters: older ones waiting behind it go straight back.
  pw_buffer* newest = nullptr;
  while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
    if (newest) pw_stream_queue_buffer(stream_, newest);
    newest = next;
  }
  if (!newest) return;
  const spa_buffer* buffer = newest->buffer;
  if (has_format_ && !ended_ && buffer->n_datas > 0) {
    const spa_data& data = buffer->datas[0];
    const std::uint32_t offset = data.chunk ? data.chunk->offset : 0;
    const std::uint32_t size = data.chunk ? data.chunk->size : 0;
    const int stride =
        data.chunk && data.chunk->stride > 0 ? data.chunk->stride : width_ * kBytesPerPixel;
    // An empty chunk carries no new picture (a producer may send only the pointer's moves).
    const std::uint64_t needed = static_cast<std::uint64_t>(stride) * (height_ - 1) +
                                 static_cast<std::uint64_t>(width_) * kBytesPerPixel;
    if (data.data && size > 0 && stride >= width_ * kBytesPerPixel &&
        static_cast<std::uint64_t>(offset) + needed <= data.maxsize && needed <= size) {
      Picture picture;
      picture.data = static_cast<const std::uint8_t*>(data.data) + offset;
      picture.stride = stride;
      picture.width = width_;
      picture.height = height_;
      picture.layout = layout_;
      if (handlers_.picture) handlers_.picture(picture);
    }
  }
  pw_stream_queue_buffer(stream_, newest);
}

void PipeWireVideoStream::end(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  if (handlers_.ended) handlers_.ended(reason);
}

}  // namespace platform::media
