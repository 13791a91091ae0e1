#include "platform/media/pipewire_video_stream.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include "platform/media/capture_source.h"
#include "platform/media/dma_buf_mapping.h"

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

// The layout of rows one after the other (DRM_FORMAT_MOD_LINEAR): the only one the CPU can read.
constexpr std::uint64_t kLinearModifier = 0;

// Raw video, four bytes a pixel, any size and rate the producer likes: in memory, or in DMA-BUFs
// of the one layout the CPU reads. (No wider choice of layouts is offered to tell a producer that
// has only tiled ones apart: this PipeWire compares ranges of modifiers wrongly.)
const spa_pod* build_format(spa_pod_builder& builder, bool dma_buf) {
  spa_rectangle default_size{1920, 1080};
  spa_rectangle min_size{1, 1};
  spa_rectangle max_size{16384, 16384};
  spa_fraction default_rate{30, 1};
  spa_fraction min_rate{0, 1};
  spa_fraction max_rate{1000, 1};
  spa_pod_frame object;
  spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(
      &builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                             SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
      SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate), 0);
  if (dma_buf) {
    // The producer's allocator settles the modifier among those both sides name.
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_modifier,
                         SPA_POD_PROP_FLAG_MANDATORY | SPA_POD_PROP_FLAG_DONT_FIXATE);
    spa_pod_frame choice;
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_long(&builder, kLinearModifier);
    spa_pod_builder_long(&builder, kLinearModifier);
    spa_pod_builder_pop(&builder, &choice);
  }
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

// Buffers the process can read: memory file descriptors or plain memory, or DMA-BUFs when the
// format carries a (linear) modifier.
const spa_pod* build_buffers(spa_pod_builder& builder, bool dma_buf) {
  const int types = dma_buf ? 1 << SPA_DATA_DmaBuf : (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
  return static_cast<const spa_pod*>(
      spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
                                 SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(8, 2, 32),
                                 SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(types)));
}

// The format's modifier: none for pictures in memory; nothing either while the producer has yet
// to settle it (it sends the format again once it has).
struct Modifier {
  bool present = false;
  bool settled = true;
  std::uint64_t value = 0;
};

Modifier modifier_of(const spa_pod* format) {
  Modifier modifier;
  const spa_pod_prop* prop = spa_pod_find_prop(format, nullptr, SPA_FORMAT_VIDEO_modifier);
  if (!prop) return modifier;
  modifier.present = true;
  std::uint32_t count = 0;
  std::uint32_t choice = SPA_CHOICE_None;
  const spa_pod* values = spa_pod_get_values(&prop->value, &count, &choice);
  if (count == 0 || !spa_pod_is_long(values)) {
    modifier.settled = false;
    return modifier;
  }
  const auto* first = static_cast<const std::int64_t*>(SPA_POD_BODY_CONST(values));
  modifier.value = static_cast<std::uint64_t>(*first);
  // An enum of choices still open; a single value, or an enum whose choices all agree, is settled.
  if (choice != SPA_CHOICE_None) {
    for (std::uint32_t i = 1; i < count; ++i) {
      if (static_cast<std::uint64_t>(first[i]) != modifier.value) modifier.settled = false;
    }
  }
  return modifier;
}

// How long buffers that cannot be read may follow readable pictures before the recording ends:
// a producer may spoil a lone buffer, never a second's worth of them.
constexpr auto kUnreadableGrace = std::chrono::seconds(1);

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
  l.stream_events.add_buffer = [](void* data, pw_buffer* buffer) {
    static_cast<PipeWireVideoStream*>(data)->on_add_buffer(buffer);
  };
  l.stream_events.remove_buffer = [](void* data, pw_buffer* buffer) {
    static_cast<PipeWireVideoStream*>(data)->memories_.erase(buffer);
  };
  pw_stream_add_listener(stream_, &l.stream, &l.stream_events, this);

  // Pictures in memory first: a DMA-BUF read by the CPU may be slow (graphics memory), so it is
  // only taken from a producer that offers nothing else.
  std::uint8_t buffer[2048];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[] = {build_format(builder, false), build_format(builder, true)};
  const int ret = pw_stream_connect(
      stream_, PW_DIRECTION_INPUT, node_id_,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params,
      2);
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
      media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw) {
    end("The screen's stream offers no picture format that can be read");
    return;
  }
  const Modifier modifier = modifier_of(param);
  if (!modifier.settled) return;
  if (modifier.present && modifier.value != kLinearModifier) {
    end(std::string(kScreenUnreadable) + " (graphics memory in a tiled layout)");
    return;
  }
  const auto layout =
      spa_format_video_raw_parse(param, &info) < 0 ? std::nullopt : layout_of(info.format);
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
  const spa_pod* params[] = {build_buffers(builder, modifier.present)};
  pw_stream_update_params(stream_, params, 1);
}

void PipeWireVideoStream::on_add_buffer(pw_buffer* buffer) {
  const spa_buffer* spa = buffer->buffer;
  if (spa->n_datas == 0 || spa->datas[0].type != SPA_DATA_DmaBuf) return;
  // Mapped once for the buffer's life: the producer hands the same buffers round again.
  const spa_data& data = spa->datas[0];
  BufferMemory memory;
  auto mapping = DmaBufMapping::map(static_cast<int>(data.fd), data.mapoffset, data.maxsize);
  if (mapping) {
    memory.mapping = std::move(*mapping);
  } else {
    memory.fault = mapping.error;
  }
  memories_[buffer] = std::move(memory);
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
    // An empty chunk carries no new picture (a producer may send only the pointer's moves), nor
    // does one the producer marks as spoilt.
    if (data.chunk && data.chunk->size > 0 && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
      read_picture(newest, data);
    }
  }
  pw_stream_queue_buffer(stream_, newest);
}

void PipeWireVideoStream::read_picture(pw_buffer* buffer, const spa_data& data) {
  const std::uint8_t* memory = nullptr;
  std::uint64_t extent = 0;
  DmaBufMapping* mapping = nullptr;
  std::string fault;
  if (data.type == SPA_DATA_MemFd || data.type == SPA_DATA_MemPtr) {
    memory = static_cast<const std::uint8_t*>(data.data);
    extent = data.maxsize;
    if (!memory) fault = "no memory behind the buffer";
  } else if (data.type == SPA_DATA_DmaBuf) {
    const auto found = memories_.find(buffer);
    if (found == memories_.end()) {
      fault = "a DMA-BUF that was never mapped";
    } else if (!found->second.mapping) {
      fault = found->second.fault;
    } else {
      mapping = found->second.mapping.get();
      memory = mapping->data();
      extent = mapping->size();
    }
  } else {
    fault = "a kind of buffer that cannot be read";
  }
  const std::uint32_t offset = data.chunk->offset;
  const int stride = data.chunk->stride > 0 ? data.chunk->stride : width_ * kBytesPerPixel;
  const std::uint64_t needed = static_cast<std::uint64_t>(stride) * (height_ - 1) +
                               static_cast<std::uint64_t>(width_) * kBytesPerPixel;
  if (fault.empty() &&
      (stride < width_ * kBytesPerPixel || offset + needed > extent || needed > data.chunk->size)) {
    fault = "a buffer smaller than its picture";
  }
  if (!fault.empty()) {
    unreadable(fault);
    return;
  }
  read_any_ = true;
  unreadable_since_.reset();
  Picture picture;
  picture.data = memory + offset;
  picture.stride = stride;
  picture.width = width_;
  picture.height = height_;
  picture.layout = layout_;
  if (mapping) mapping->begin_read();
  if (handlers_.picture) handlers_.picture(picture);
  if (mapping) mapping->end_read();
}

void PipeWireVideoStream::unreadable(const std::string& fault) {
  const auto now = std::chrono::steady_clock::now();
  if (!unreadable_since_) unreadable_since_ = now;
  // Before the first picture nothing is lost by failing at once, and the start says why.
  if (!read_any_ || now - *unreadable_since_ >= kUnreadableGrace) {
    end(std::string(kScreenUnreadable) + " (" + fault + ")");
  }
}

void PipeWireVideoStream::end(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  if (handlers_.ended) handlers_.ended(reason);
}

}  // namespace platform::media
