#include "platform/media/sound_queue.h"

#include <algorithm>
#include <cstdlib>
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

}  // namespace

SoundQueue::SoundQueue(const AudioFormat& format)
    : format_(format), fifo_(av_audio_fifo_alloc(format.sample_format, format.channels, 1024)) {}

void SoundQueue::restart_at(std::int64_t position) {
  if (fifo_) av_audio_fifo_reset(fifo_.get());
  start_ = position;
  follows_on_ = false;
}

std::int64_t SoundQueue::end() const {
  return start_ + (fifo_ ? av_audio_fifo_size(fifo_.get()) : 0);
}

Result<std::int64_t> SoundQueue::add(const AVFrame& samples, std::int64_t position) {
  using Answer = Result<std::int64_t>;
  if (!fifo_) return Answer::failure("Out of memory");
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
    std::vector<void*> planes;
    const int plane_count = av_sample_fmt_is_planar(format_.sample_format) ? format_.channels : 1;
    const int bytes =
        av_get_bytes_per_sample(format_.sample_format) * (plane_count == 1 ? format_.channels : 1);
    for (int p = 0; p < plane_count; ++p)
      planes.push_back(samples.extended_data[p] + static_cast<std::size_t>(skip) * bytes);
    if (av_audio_fifo_write(fifo_.get(), planes.data(), count) < count) {
      return Answer::failure("Out of memory");
    }
  }
  follows_on_ = true;
  return Answer::success(silence);
}

Result<std::int64_t> SoundQueue::pad_to(std::int64_t position) {
  const std::int64_t silence = std::max<std::int64_t>(0, position - end());
  if (Status status = write_silence(silence); !status) {
    return Result<std::int64_t>::failure(status.error);
  }
  return Result<std::int64_t>::success(silence);
}

Status SoundQueue::write_silence(std::int64_t count) {
  if (count <= 0) return Status::success();
  if (!fifo_) return Status::failure("Out of memory");
  while (count > 0) {
    const int part = static_cast<int>(std::min<std::int64_t>(count, kMaxFrameSamples));
    FramePtr quiet = make_frame();
    if (!quiet) return Status::failure("Out of memory");
    quiet->format = format_.sample_format;
    quiet->nb_samples = part;
    av_channel_layout_default(&quiet->ch_layout, format_.channels);
    if (av_frame_get_buffer(quiet.get(), 0) < 0) return Status::failure("Out of memory");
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
  if (!fifo_) return Status::failure("Out of memory");
  while (start_ < position && av_audio_fifo_size(fifo_.get()) > 0) {
    const int part = static_cast<int>(std::min<std::int64_t>(
        {position - start_, av_audio_fifo_size(fifo_.get()), kMaxFrameSamples}));
    FramePtr frame = make_frame();
    if (!frame) return Status::failure("Out of memory");
    frame->format = format_.sample_format;
    frame->sample_rate = format_.sample_rate;
    frame->nb_samples = part;
    av_channel_layout_default(&frame->ch_layout, format_.channels);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return Status::failure("Out of memory");
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), part) <
        part) {
      return Status::failure("Cannot read the queued sound");
    }
    start_ += part;
    if (Status status = sink(*frame); !status) return status;
  }
  return Status::success();
}

Status SoundQueue::drop_from(std::int64_t position) {
  follows_on_ = false;
  if (!fifo_) return Status::failure("Out of memory");
  const std::int64_t keep = std::max<std::int64_t>(0, position - start_);
  const int size = av_audio_fifo_size(fifo_.get());
  if (keep >= size) return Status::success();
  if (keep == 0) {
    av_audio_fifo_reset(fifo_.get());
    start_ = std::max(start_, position);
    return Status::success();
  }
  // The queue only gives from its front: what is kept goes through a frame and back.
  FramePtr kept = make_frame();
  if (!kept) return Status::failure("Out of memory");
  kept->format = format_.sample_format;
  kept->nb_samples = static_cast<int>(keep);
  av_channel_layout_default(&kept->ch_layout, format_.channels);
  if (av_frame_get_buffer(kept.get(), 0) < 0) return Status::failure("Out of memory");
  av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(kept->extended_data), kept->nb_samples);
  av_audio_fifo_reset(fifo_.get());
  if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(kept->extended_data),
                          kept->nb_samples) < kept->nb_samples) {
    return Status::failure("Out of memory");
  }
  return Status::success();
}

}  // namespace platform::media
