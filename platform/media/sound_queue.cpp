/*
 * Queues recorded sound in a FIFO whose first sample sits at position `start_`, so `end()` is
 * `start_` plus what is queued. `add` places each block at its stamped position: stamps close to
 * the end are snapped to it, gaps become silence, and the parts of a block that overlap queued
 * sound are skipped. `take_until` hands frames out up to a position and keeps the latest
 * kEdgeSamples handed out in `taken_`, which `taken_last` peeks. `queued_first` peeks what would
 * be handed next. `restart_at` empties both FIFOs and moves the start, and `drop_from` cuts the
 * tail.
 */
#include "platform/media/sound_queue.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace platform::media {

namespace {

// Blocks whose stamps stray this little from where the sound before them ended follow on: the
// stamps jitter, the microphone's samples do not.
constexpr int kFollowOnDivisor = 40;  // of a second: 25 ms
// Sound handed on in frames of at most this many samples.
constexpr int kMaxFrameSamples = 4096;

// The planes of `frame` from its sample `offset` on, as the queues take them.
std::vector<void*> planes_from(const AVFrame& frame, const AudioFormat& format, int offset) {
  const bool planar = av_sample_fmt_is_planar(format.sample_format);
  // For packed stereo S16 one plane steps 4 bytes per sample; for planar float each of the channel
  // planes steps 4.
  const int bytes = av_get_bytes_per_sample(format.sample_format) * (planar ? 1 : format.channels);
  std::vector<void*> planes;
  for (int p = 0; p < (planar ? format.channels : 1); ++p)
    planes.push_back(frame.extended_data[p] + static_cast<std::size_t>(offset) * bytes);
  return planes;
}

}  // namespace

// A failed allocation leaves a null FIFO; the methods check for it and fail with "Out of memory".
SoundQueue::SoundQueue(const AudioFormat& format)
    : format_(format),
      fifo_(av_audio_fifo_alloc(format.sample_format, format.channels, 1024)),
      taken_(av_audio_fifo_alloc(format.sample_format, format.channels, kEdgeSamples)) {}

void SoundQueue::restart_at(std::int64_t position) {
  if (fifo_) av_audio_fifo_reset(fifo_.get());
  if (taken_) av_audio_fifo_reset(taken_.get());
  start_ = position;
  // The next block is placed by its stamp with the narrow slack, not snapped as following on.
  follows_on_ = false;
}

std::int64_t SoundQueue::end() const {
  return start_ + (fifo_ ? av_audio_fifo_size(fifo_.get()) : 0);
}

FramePtr SoundQueue::frame_of(int count) const {
  if (count <= 0) return nullptr;
  FramePtr frame = make_frame();
  if (!frame) return nullptr;
  frame->format = format_.sample_format;
  frame->sample_rate = format_.sample_rate;
  frame->nb_samples = count;
  av_channel_layout_default(&frame->ch_layout, format_.channels);
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

Result<std::int64_t> SoundQueue::add(const AVFrame& samples, std::int64_t position) {
  using Answer = Result<std::int64_t>;
  if (!fifo_ || !taken_) return Answer::failure("Out of memory");
  if (samples.format != format_.sample_format ||
      samples.ch_layout.nb_channels != format_.channels ||
      samples.sample_rate != format_.sample_rate) {
    return Answer::failure("The sound changed its form while recording");
  }
  const std::int64_t end = this->end();
  // Within a millisecond a stamp is only rounded; beyond that, a block placed exactly shows where
  // the microphone delivered nothing.
  const std::int64_t slack =
      follows_on_ ? format_.sample_rate / kFollowOnDivisor : format_.sample_rate / 1000;
  int skip = 0;
  // Snapped to the end when within the slack; a block that follows on is also snapped however
  // early it is. At 48000 Hz following on with end 96000, a block at 96900 goes to 96000 and a
  // block at 98000 gets 2000 samples of silence first.
  if (position <= end + slack && (follows_on_ || position >= end - slack)) {
    position = end;
  } else if (position < end) {
    // Sound for a time already filled (placed exactly after a pause): only its new part counts.
    skip = static_cast<int>(std::min<std::int64_t>(end - position, samples.nb_samples));
    position = end;
  }
  const std::int64_t silence = position - end;
  if (Status status = write_silence(silence); !status) return Answer::failure(status.error);
  const int count = samples.nb_samples - skip;
  if (count > 0) {
    auto planes = planes_from(samples, format_, skip);
    if (av_audio_fifo_write(fifo_.get(), planes.data(), count) < count) {
      return Answer::failure("Out of memory");
    }
  }
  // Whatever its placement, every later block follows on until a restart or a drop.
  follows_on_ = true;
  // The silence inserted is returned; it is never negative, since every early block was moved to
  // the end.
  return Answer::success(silence);
}

Result<std::int64_t> SoundQueue::pad_to(std::int64_t position) {
  // Only ever extends the queue, never trims it; the silence written is returned.
  const std::int64_t silence = std::max<std::int64_t>(0, position - end());
  if (Status status = write_silence(silence); !status) {
    return Result<std::int64_t>::failure(status.error);
  }
  return Result<std::int64_t>::success(silence);
}

Status SoundQueue::write_silence(std::int64_t count) {
  while (count > 0) {
    // Written in frames of at most kMaxFrameSamples: 10000 samples go as 4096, 4096 and 1808.
    const int part = static_cast<int>(std::min<std::int64_t>(count, kMaxFrameSamples));
    FramePtr quiet = frame_of(part);
    if (!quiet || !fifo_) return Status::failure("Out of memory");
    av_samples_set_silence(quiet->extended_data, 0, part, format_.channels, format_.sample_format);
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(quiet->extended_data), part) <
        part) {
      return Status::failure("Out of memory");
    }
    count -= part;
  }
  return Status::success();
}

Status SoundQueue::take_until(std::int64_t position,
                              const std::function<Status(const AVFrame&)>& sink) {
  if (!fifo_ || !taken_) return Status::failure("Out of memory");
  while (start_ < position && av_audio_fifo_size(fifo_.get()) > 0) {
    // Start 0, position 10000 and 6000 samples queued give frames of 4096 and 1904, then the loop
    // stops because the queue is empty.
    const int part = static_cast<int>(std::min<std::int64_t>(
        {position - start_, av_audio_fifo_size(fifo_.get()), kMaxFrameSamples}));
    FramePtr frame = frame_of(part);
    if (!frame) return Status::failure("Out of memory");
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), part) <
        part) {
      return Status::failure("Cannot read the queued sound");
    }
    start_ += part;
    // The last samples taken are kept for the lead-in of a file that starts here.
    const int kept = std::min(part, kEdgeSamples);
    // The oldest samples in `taken_` are drained first, so across frames it always holds the
    // latest kEdgeSamples handed out, however small each frame is.
    const int beyond = av_audio_fifo_size(taken_.get()) + kept - kEdgeSamples;
    if (beyond > 0) av_audio_fifo_drain(taken_.get(), beyond);
    auto planes = planes_from(*frame, format_, part - kept);
    if (av_audio_fifo_write(taken_.get(), planes.data(), kept) < kept) {
      return Status::failure("Out of memory");
    }
    // The sink runs after the samples have left the queue; when it fails, they are not put back.
    if (Status status = sink(*frame); !status) return status;
  }
  return Status::success();
}

Status SoundQueue::drop_from(std::int64_t position) {
  // The next block is placed by its stamp again.
  follows_on_ = false;
  if (!fifo_) return Status::failure("Out of memory");
  // `keep` is how many queued samples lie before `position`; when none lie at or after it, nothing
  // changes.
  const std::int64_t keep = std::max<std::int64_t>(0, position - start_);
  const int size = av_audio_fifo_size(fifo_.get());
  if (keep >= size) return Status::success();
  // Nothing lies before `position`: the whole queue goes, and `end()` falls back to `start_`.
  if (keep == 0) {
    av_audio_fifo_reset(fifo_.get());
    start_ = std::max(start_, position);
    return Status::success();
  }
  // The queue only gives from its front: what is kept goes through a frame and back.
  FramePtr kept = frame_of(static_cast<int>(keep));
  if (!kept) return Status::failure("Out of memory");
  av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(kept->extended_data), kept->nb_samples);
  av_audio_fifo_reset(fifo_.get());
  if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(kept->extended_data),
                          kept->nb_samples) < kept->nb_samples) {
    return Status::failure("Out of memory");
  }
  return Status::success();
}

FramePtr SoundQueue::taken_last() const {
  // Peeking leaves `taken_` as it is; when it is empty `frame_of(0)` gives null and so does this.
  FramePtr frame = frame_of(taken_ ? av_audio_fifo_size(taken_.get()) : 0);
  if (frame && av_audio_fifo_peek(taken_.get(), reinterpret_cast<void**>(frame->extended_data),
                                  frame->nb_samples) < frame->nb_samples) {
    return nullptr;
  }
  return frame;
}

FramePtr SoundQueue::queued_first() const {
  // Up to kEdgeSamples from the front, left in the queue; an empty queue gives null.
  FramePtr frame = frame_of(fifo_ ? std::min(av_audio_fifo_size(fifo_.get()), kEdgeSamples) : 0);
  if (frame && av_audio_fifo_peek(fifo_.get(), reinterpret_cast<void**>(frame->extended_data),
                                  frame->nb_samples) < frame->nb_samples) {
    return nullptr;
  }
  return frame;
}

}  // namespace platform::media
