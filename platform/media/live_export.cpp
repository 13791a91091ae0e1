#include "platform/media/live_export.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "platform/core/log.h"
#include "platform/core/thread_top.h"
#include "platform/media/background_priority.h"
#include "platform/media/export_writer.h"

#include <libyuv/scale.h>

namespace platform::media {

namespace {

// The destinations live exports are writing, so that whoever wants the result can wait for it.
struct Writing {
  std::mutex mutex;
  std::condition_variable settled;
  std::multiset<std::string> destinations;
};

Writing& writing() {
  static Writing instance;
  return instance;
}

// Whether the export switches presets at all is left to the lag; a switch starts the stream
// afresh with a key frame, so it comes at most once in this many seconds.
constexpr double kSecondsBetweenPresetSwitches = 1.0;

std::size_t bytes_of(const AVFrame& frame) {
  std::size_t bytes = 0;
  for (const AVBufferRef* buffer : frame.buf) {
    if (buffer) bytes += buffer->size;
  }
  return bytes;
}

}  // namespace

struct LiveExport::State {
  struct Item {
    FramePtr frame;
    std::int64_t time = 0;  // frame slot of a picture
    bool picture = false;
    std::size_t bytes = 0;
    SoundPart part = SoundPart::own;
  };

  std::filesystem::path destination;
  LiveExport::Picture picture;
  FramePtr sound_format;  // empty for none
  ExportOptions options;
  LiveExportLimits limits;

  FittedSize size;  // of the exported pictures
  std::shared_ptr<std::atomic<int>> catch_ups;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> queue;
  std::size_t queued_bytes = 0;
  // Frame slots of the newest picture handed over and of the last one the export took.
  std::int64_t newest_slot = -1;
  std::int64_t taken_slot = -1;
  bool finishing = false;
  bool given_up = false;
  bool done = false;

  std::int64_t slots(double seconds) const {
    return static_cast<std::int64_t>(seconds * picture.frame_rate);
  }

  // The chunk's number, as its file is named.
  std::string chunk() const { return destination.stem().string(); }

  // Gives up (once) and says when and why: the chunk is then exported after it is recorded.
  void give_up_locked(const std::string& why) {
    if (given_up) return;
    given_up = true;
    changed.notify_all();
    core::system_log("The export of chunk " + chunk() +
                     " made while recording gave up at picture " + std::to_string(taken_slot + 1) +
                     ": " + why + "; the chunk is exported once recorded");
  }

  bool offer(Item item) {
    std::lock_guard lock(mutex);
    if (given_up || finishing) return false;
    if (item.picture && item.time - taken_slot > slots(limits.max_lag_seconds)) {
      give_up_locked("it fell more than " + std::to_string(limits.max_lag_seconds) +
                     " s behind the capture");
      return false;
    }
    if (queued_bytes + item.bytes > limits.max_bytes) {
      give_up_locked("what waits for it would take more than " +
                     std::to_string(limits.max_bytes >> 20) + " MiB");
      return false;
    }
    if (item.picture) newest_slot = item.time;
    queued_bytes += item.bytes;
    queue.push_back(std::move(item));
    changed.notify_all();
    return true;
  }

  // False when the export is to end without a file.
  bool wait_for_work(Item& item) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return given_up || finishing || !queue.empty(); });
    if (given_up) return false;
    if (queue.empty()) return true;  // finishing, with everything written
    item = std::move(queue.front());
    queue.pop_front();
    if (item.picture) taken_slot = item.time;
    queued_bytes -= item.bytes;
    return true;
  }

  // Pictures handed over after the one the export is at.
  std::int64_t lag() {
    std::lock_guard lock(mutex);
    return newest_slot - taken_slot;
  }

  void give_up(const std::string& why) {
    std::lock_guard lock(mutex);
    give_up_locked(why);
  }

  void run() {
    make_this_thread_batch_work();
    const std::filesystem::path temporary = temporary_for(destination);
    if (Status written = write(temporary); !written) {
      give_up(written.error);
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
    }
    {
      std::lock_guard lock(mutex);
      queue.clear();
      done = true;
    }
    Writing& all = writing();
    std::lock_guard lock(all.mutex);
    all.destinations.erase(all.destinations.find(destination.string()));
    all.settled.notify_all();
  }

  // Succeeds when the file is in place.
  Status write(const std::filesystem::path& temporary) {
    ExportSource source{picture.width,
                        picture.height,
                        {1, picture.frame_rate},
                        {picture.frame_rate, 1},
                        sound_format.get()};
    auto opened = ExportWriter::open(temporary, source, options);
    if (!opened) return Status::failure(opened.error);
    ExportWriter& writer = **opened;
    const std::string own_preset = options.preset;
    std::int64_t switched_at = INT64_MIN / 2;
    for (;;) {
      Item item;
      if (!wait_for_work(item)) return Status::failure("it was given up");
      if (!item.frame) break;  // finishing, and nothing left
      if (item.picture) {
        if (limits.before_picture) limits.before_picture();
        if (item.time - switched_at >= slots(kSecondsBetweenPresetSwitches) &&
            choose_preset(writer, own_preset)) {
          switched_at = item.time;
        }
        if (Status status = writer.write_picture(*item.frame, item.time); !status) return status;
      } else {
        // The sound starts with the file's first picture, at time zero.
        if (Status status = writer.write_sound(*item.frame, item.part); !status) return status;
      }
    }
    if (Status status = writer.finish(); !status) return status;
    std::error_code error;
    std::filesystem::rename(temporary, destination, error);
    if (error) return Status::failure("cannot move it into place: " + error.message());
    return Status::success();
  }

  // Hurries while the export lags and goes back to its own preset once it has caught up. True
  // when the preset changed.
  bool choose_preset(ExportWriter& writer, const std::string& own_preset) {
    const std::int64_t behind = lag();
    const bool hurried = writer.preset() != own_preset;
    std::string wanted = writer.preset();
    if (!hurried && behind >= std::max<std::int64_t>(1, slots(limits.hurry_lag_seconds))) {
      wanted = encoder_settings::kExportCatchUpPreset;
    } else if (hurried && behind <= slots(limits.caught_up_seconds)) {
      wanted = own_preset;
    }
    if (wanted == writer.preset()) return false;
    if (Status status = writer.use_preset(wanted); !status) {
      // The export goes on as it was; the queue's limits still hold.
      core::system_log("The export of " + destination.filename().string() +
                       " keeps its preset: " + status.error);
      return false;
    }
    if (wanted != own_preset && catch_ups) ++*catch_ups;
    return true;
  }

  // The picture as the export encodes it, at its size, in I420; none for a picture of another
  // form.
  FramePtr scaled(const AVFrame& source) const {
    if (source.format != AV_PIX_FMT_YUV420P || source.width != picture.width ||
        source.height != picture.height) {
      return nullptr;
    }
    FramePtr out = make_frame();
    if (!out) return nullptr;
    out->format = AV_PIX_FMT_YUV420P;
    out->width = size.width;
    out->height = size.height;
    out->color_range = source.color_range;
    if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
    if (libyuv::I420Scale(source.data[0], source.linesize[0], source.data[1], source.linesize[1],
                          source.data[2], source.linesize[2], source.width, source.height,
                          out->data[0], out->linesize[0], out->data[1], out->linesize[1],
                          out->data[2], out->linesize[2], size.width, size.height,
                          libyuv::kFilterBilinear) != 0) {
      return nullptr;
    }
    return out;
  }
};

std::filesystem::path LiveExport::temporary_for(const std::filesystem::path& destination) {
  std::filesystem::path temporary = destination;
  temporary += ".live";
  return temporary;
}

std::unique_ptr<LiveExport> LiveExport::start(const std::filesystem::path& destination,
                                              const Picture& picture,
                                              const std::optional<AudioFormat>& sound,
                                              const ExportOptions& options, LiveExportLimits limits,
                                              std::shared_ptr<std::atomic<int>> catch_ups) {
  auto state = std::make_shared<State>();
  state->destination = destination;
  state->picture = picture;
  state->options = options;
  state->limits = std::move(limits);
  state->size = ExportWriter::fitted_size(picture.width, picture.height, options);
  state->catch_ups = std::move(catch_ups);
  if (sound) {
    state->sound_format = make_frame();
    if (!state->sound_format) return nullptr;
    state->sound_format->format = sound->sample_format;
    state->sound_format->sample_rate = sound->sample_rate;
    av_channel_layout_default(&state->sound_format->ch_layout, sound->channels);
  }
  {
    Writing& all = writing();
    std::lock_guard lock(all.mutex);
    all.destinations.insert(destination.string());
  }
  return std::make_unique<LiveExport>(Token{}, std::move(state));
}

LiveExport::LiveExport(Token, std::shared_ptr<State> state)
    : state_(std::move(state)), thread_([state = state_] {
        core::run_thread_top("live export", [&state] { state->run(); });
      }) {}

LiveExport::~LiveExport() {
  abandon("the recording ended without finishing the chunk");
  if (thread_.joinable()) thread_.join();
}

bool LiveExport::take_picture(const AVFrame& picture, std::int64_t index) {
  FramePtr copy = state_->scaled(picture);
  if (!copy) {
    state_->give_up("a picture could not be scaled for it");
    return false;
  }
  const std::size_t bytes = bytes_of(*copy);
  return state_->offer({std::move(copy), index, true, bytes});
}

bool LiveExport::take_sound(const AVFrame& samples, SoundPart part) {
  FramePtr copy(av_frame_clone(&samples));
  if (!copy) {
    state_->give_up("out of memory");
    return false;
  }
  const std::size_t bytes = bytes_of(*copy);
  return state_->offer({std::move(copy), 0, false, bytes, part});
}

void LiveExport::finish() {
  std::lock_guard lock(state_->mutex);
  state_->finishing = true;
  state_->changed.notify_all();
}

void LiveExport::abandon(const std::string& why) {
  std::lock_guard lock(state_->mutex);
  if (state_->finishing) return;  // a finished export completes
  state_->give_up_locked(why);
}

bool LiveExport::is_done() const {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

void LiveExport::wait_until_settled(const std::filesystem::path& destination) {
  Writing& all = writing();
  std::unique_lock lock(all.mutex);
  all.settled.wait(lock, [&] { return all.destinations.count(destination.string()) == 0; });
}

}  // namespace platform::media
