/*
 * Decodes one stream of a movie and hands the sink only samples within [0, end_), each piece with
 * its position in samples from time zero. Positions come from the frames' best-effort timestamps
 * rescaled to the sample rate, or continue from the last delivered sample when a frame has none.
 * With an edge sink the priming is cut here rather than by the decoder: `deliver` keeps the
 * samples before zero that follow the priming in `lead_in_` and those past the end in `run_out_`.
 * The lead-in is handed once, just before the first delivered samples; the run-out when draining
 * reaches the end of the stream.
 */
#include "platform/media/sound_decoder.h"

#include <algorithm>
#include <vector>

#include "platform/media/ffmpeg_error.h"
#include "platform/media/sound_queue.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace platform::media {

namespace {
// No more than a recorded file holds beyond its edges.
constexpr int kEdgeSamples = SoundQueue::kEdgeSamples;
}  // namespace

Result<std::unique_ptr<SoundDecoder>> SoundDecoder::open(const AVFormatContext& input, int stream,
                                                         EdgeSink edges) {
  using Answer = Result<std::unique_ptr<SoundDecoder>>;
  // A negative index or one past the file's streams fails before any stream is touched.
  if (stream < 0 || stream >= static_cast<int>(input.nb_streams)) {
    return Answer::failure("The movie has no such sound");
  }
  const AVStream& in = *input.streams[stream];
  const AVCodec* codec = avcodec_find_decoder(in.codecpar->codec_id);
  if (!codec) return Answer::failure("The sound's codec is not available");
  auto decoder = std::make_unique<SoundDecoder>(Token{});
  decoder->decoder_.reset(avcodec_alloc_context3(codec));
  decoder->frame_ = make_frame();
  if (!decoder->decoder_ || !decoder->frame_) return Answer::failure("Out of memory");
  avcodec_parameters_to_context(decoder->decoder_.get(), in.codecpar);
  // The time base lets the decoder move a frame's time past the priming it skips.
  decoder->decoder_->pkt_timebase = in.time_base;
  decoder->decoder_->thread_count = 1;
  if (edges) {
    // The decoder hands out the priming and what lies before time zero; it is cut here.
    decoder->decoder_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    decoder->edges_ = std::move(edges);
    // The priming is what the stream states; an AAC stream that states none is taken to have 1024
    // samples, any other codec none.
    decoder->priming_ = in.codecpar->initial_padding > 0           ? in.codecpar->initial_padding
                        : in.codecpar->codec_id == AV_CODEC_ID_AAC ? 1024
                                                                   : 0;
  }
  if (int ret = avcodec_open2(decoder->decoder_.get(), codec, nullptr); ret < 0) {
    return Answer::failure(ffmpeg_error_text("Cannot decode the sound", ret));
  }
  const int rate = decoder->decoder_->sample_rate;
  if (rate <= 0) return Answer::failure("The sound has no rate");
  decoder->time_base_ = in.time_base;
  // The end is start plus duration, rescaled to samples: time base 1/1000, start 0, duration 10000
  // at 48000 Hz gives 480000. Without a stated duration `end_` stays INT64_MAX and nothing is cut
  // at the end.
  if (in.duration != AV_NOPTS_VALUE && in.duration > 0) {
    const std::int64_t start = in.start_time != AV_NOPTS_VALUE ? in.start_time : 0;
    decoder->end_ = av_rescale_q(start + in.duration, in.time_base, {1, rate});
  }
  return Answer::success(std::move(decoder));
}

Status SoundDecoder::decode(const AVPacket* packet, const Sink& sink) {
  int ret = avcodec_send_packet(decoder_.get(), packet);
  // Sending after the decoder was already drained gives EOF, which is let through, so draining
  // twice does no harm.
  if (ret < 0 && ret != AVERROR_EOF) {
    return Status::failure(ffmpeg_error_text("Cannot decode the sound", ret));
  }
  for (;;) {
    ret = avcodec_receive_frame(decoder_.get(), frame_.get());
    // The run-out is handed when the decoder has nothing more; `hand_edge` empties the edge, so a
    // second drain hands nothing.
    if (ret == AVERROR_EOF && edges_) return hand_edge(run_out_, SoundPart::run_out);
    // EAGAIN means the decoder needs more packets before it can give another frame.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Status::success();
    if (ret < 0) return Status::failure(ffmpeg_error_text("Cannot decode the sound", ret));
    Status status = deliver(*frame_, sink);
    // The frame is released before the status is checked, so `frame_` is empty for the next call
    // on every path.
    av_frame_unref(frame_.get());
    if (!status) return status;
  }
}

Status SoundDecoder::deliver(AVFrame& frame, const Sink& sink) {
  const int rate = decoder_->sample_rate;
  std::int64_t position = next_;
  if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
    position = av_rescale_q(frame.best_effort_timestamp, time_base_, {1, rate});
  }
  // Fixed by the first frame only. With priming 1024 and a first frame at -2048, sound starts at
  // -1024: the frame at -2048 is all priming and is not kept, while the frame at -1024 goes to the
  // lead-in whole.
  if (!heard_from_) heard_from_ = position + priming_;
  if (edges_) {
    // `before` counts the frame's samples lying before zero and `sound` how many of those are
    // still priming, so the lead-in keeps [sound, before).
    const std::int64_t before = std::clamp<std::int64_t>(-position, 0, frame.nb_samples);
    const std::int64_t sound = std::clamp<std::int64_t>(*heard_from_ - position, 0, before);
    if (before > sound) {
      if (Status kept = keep_edge(lead_in_, frame, sound, before, true); !kept) return kept;
    }
    // Samples from index `after` on lie past the stated end; they are collected, earliest first,
    // for the run-out.
    const std::int64_t after = std::clamp<std::int64_t>(end_ - position, 0, frame.nb_samples);
    if (after < frame.nb_samples) {
      if (Status kept = keep_edge(run_out_, frame, after, frame.nb_samples, false); !kept) {
        return kept;
      }
    }
  }
  // Only what lies within the stream's stated length is heard.
  const std::int64_t first = std::max<std::int64_t>(0, -position);
  const std::int64_t last = std::min<std::int64_t>(frame.nb_samples, end_ - position);
  // A frame entirely before zero or past the end delivers nothing and leaves `next_` where it was.
  if (last <= first) return Status::success();
  next_ = position + last;
  if (!heard_any_) {
    heard_any_ = true;
    // The lead-in goes out once, after it has gathered the sound before zero and before the first
    // heard samples reach the sink.
    if (Status handed = hand_edge(lead_in_, SoundPart::lead_in); !handed) return handed;
  }
  auto part = part_of(frame, first, last);
  if (!part) return Status::failure(part.error);
  // When `part_of` gives no frame, the decoded frame is passed whole, with no copy.
  return sink(*part ? **part : frame, position + first);
}

Result<FramePtr> SoundDecoder::part_of(const AVFrame& frame, std::int64_t first,
                                       std::int64_t last) const {
  // The whole frame is wanted: null tells `deliver` to pass the frame itself.
  if (first == 0 && last == frame.nb_samples) return Result<FramePtr>::success(nullptr);
  FramePtr part = make_frame();
  if (!part) return Result<FramePtr>::failure("Out of memory");
  part->format = frame.format;
  part->sample_rate = frame.sample_rate;
  av_channel_layout_copy(&part->ch_layout, &frame.ch_layout);
  part->nb_samples = static_cast<int>(last - first);
  if (av_frame_get_buffer(part.get(), 0) < 0) return Result<FramePtr>::failure("Out of memory");
  av_samples_copy(part->extended_data, frame.extended_data, 0, static_cast<int>(first),
                  part->nb_samples, frame.ch_layout.nb_channels,
                  static_cast<AVSampleFormat>(frame.format));
  return Result<FramePtr>::success(std::move(part));
}

Status SoundDecoder::keep_edge(AudioFifoPtr& edge, const AVFrame& frame, std::int64_t first,
                               std::int64_t last, bool latest) {
  // Allocated on first use with room for kEdgeSamples; the FIFO grows on write if it needs more.
  if (!edge) {
    edge.reset(av_audio_fifo_alloc(static_cast<AVSampleFormat>(frame.format),
                                   frame.ch_layout.nb_channels, kEdgeSamples));
    if (!edge) return Status::failure("Out of memory");
  }
  // For the run-out the write is cut to the room left under kEdgeSamples, so only the earliest
  // samples after the end are kept and later frames add nothing once it is full.
  if (!latest)
    last = std::min<std::int64_t>(last, first + kEdgeSamples - av_audio_fifo_size(edge.get()));
  if (last <= first) return Status::success();
  std::vector<void*> planes;
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format));
  // The step in bytes for one sample within a plane: one channel for planar formats, all
  // interleaved channels for packed ones.
  const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame.format)) *
                    (planar ? 1 : frame.ch_layout.nb_channels);
  for (int plane = 0; plane < (planar ? frame.ch_layout.nb_channels : 1); ++plane)
    planes.push_back(frame.extended_data[plane] + first * bytes);
  const int count = static_cast<int>(last - first);
  if (av_audio_fifo_write(edge.get(), planes.data(), count) < count) {
    return Status::failure("Out of memory");
  }
  // For the lead-in everything is written and the oldest samples are drained, leaving the newest
  // kEdgeSamples before time zero.
  if (latest && av_audio_fifo_size(edge.get()) > kEdgeSamples) {
    av_audio_fifo_drain(edge.get(), av_audio_fifo_size(edge.get()) - kEdgeSamples);
  }
  return Status::success();
}

Status SoundDecoder::hand_edge(AudioFifoPtr& edge, SoundPart part) {
  // Moving the FIFO out leaves the member empty, so each edge is handed at most once.
  AudioFifoPtr taken = std::move(edge);
  const int count = taken ? av_audio_fifo_size(taken.get()) : 0;
  if (count == 0) return Status::success();
  FramePtr samples = make_frame();
  if (!samples) return Status::failure("Out of memory");
  // The frame takes its form from the decoder, since the FIFO holds bare samples.
  samples->format = decoder_->sample_fmt;
  samples->sample_rate = decoder_->sample_rate;
  av_channel_layout_copy(&samples->ch_layout, &decoder_->ch_layout);
  samples->nb_samples = count;
  if (av_frame_get_buffer(samples.get(), 0) < 0) return Status::failure("Out of memory");
  if (av_audio_fifo_read(taken.get(), reinterpret_cast<void**>(samples->extended_data), count) <
      count) {
    return Status::failure("Out of memory");
  }
  return edges_(*samples, part);
}

}  // namespace platform::media
