/*
 * Opens FFmpeg's AAC encoder behind a resampler and an audio FIFO, then turns incoming frames into
 * packets that are handed to a PacketSink. Every entry point resamples its samples into the FIFO
 * as planar float at the encoder's rate. encode_queued then cuts frame_size chunks off the queue,
 * stamps each with next_pts_ and drains the packets. A lead-in must come before any other samples
 * and moves next_pts_ back so that it lies before start_. The run-out fixes end_, after which
 * until_end drops or shortens packets that pass it. flush empties the resampler and the FIFO,
 * sending a short last frame, and then drains the encoder.
 */
#include "platform/media/aac_encoder.h"

#include <algorithm>
#include <vector>

#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_log.h"

namespace platform::media {

Result<std::unique_ptr<AacEncoder>> AacEncoder::open(const AVFrame& input, std::int64_t bit_rate,
                                                     bool global_header) {
  route_ffmpeg_log();
  using Failure = Result<std::unique_ptr<AacEncoder>>;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return Failure::failure("The AAC encoder is not available");
  // Both values are needed: the rate becomes the time base and the output rate, and the channel
  // count picks the output layout.
  if (input.sample_rate <= 0 || input.ch_layout.nb_channels <= 0) {
    return Failure::failure("The sound has no rate or no channels");
  }

  auto encoder = std::make_unique<AacEncoder>(Token{});
  encoder->context_.reset(avcodec_alloc_context3(codec));
  encoder->frame_ = make_frame();
  encoder->packet_ = make_packet();
  if (!encoder->context_ || !encoder->frame_ || !encoder->packet_) {
    return Failure::failure("Out of memory");
  }
  AVCodecContext& c = *encoder->context_;
  c.sample_fmt = AV_SAMPLE_FMT_FLTP;
  c.sample_rate = input.sample_rate;
  c.bit_rate = bit_rate;
  c.time_base = {1, input.sample_rate};
  // The output is stereo or mono, so the resampler maps three or more input channels onto stereo.
  const int channels = input.ch_layout.nb_channels >= 2 ? 2 : 1;
  av_channel_layout_default(&c.ch_layout, channels);
  // This is set before avcodec_open2 so that the encoder puts its configuration in extradata
  // instead of in each packet.
  if (global_header) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int ret = avcodec_open2(&c, codec, nullptr); ret < 0) {
    return Failure::failure(ffmpeg_error_text("Cannot open the AAC encoder", ret));
  }

  SwrContext* resampler = nullptr;
  int ret =
      swr_alloc_set_opts2(&resampler, &c.ch_layout, c.sample_fmt, c.sample_rate,
                          const_cast<AVChannelLayout*>(&input.ch_layout),
                          static_cast<AVSampleFormat>(input.format), input.sample_rate, 0, nullptr);
  // The encoder owns the resampler from here on, so a failed swr_init still frees it when
  // `encoder` goes out of scope.
  encoder->resampler_.reset(resampler);
  // `ret` holds the result of whichever call failed, so the message carries that call's error
  // code.
  if (ret < 0 || (ret = swr_init(resampler)) < 0) {
    return Failure::failure(ffmpeg_error_text("Cannot convert the sound", ret));
  }
  // The queue is sized for one encoder frame at first; av_audio_fifo_write grows it as needed.
  encoder->fifo_.reset(av_audio_fifo_alloc(c.sample_fmt, c.ch_layout.nb_channels, c.frame_size));
  if (!encoder->fifo_) return Failure::failure("Out of memory");
  return Failure::success(std::move(encoder));
}

Status AacEncoder::encode(const AVFrame& samples, const PacketSink& sink) {
  if (Status status = resample_into_queue(const_cast<const uint8_t**>(samples.extended_data),
                                          samples.nb_samples);
      !status) {
    return status;
  }
  // This counts input samples, and open keeps the input rate, so it is also a count in output
  // samples; encode_run_out places end_ with it.
  samples_in_ += samples.nb_samples;
  return encode_queued(false, sink);
}

Status AacEncoder::encode_lead_in(const AVFrame& samples, const PacketSink& sink) {
  // The lead-in is refused once anything has been counted, queued or stamped, because its
  // timestamps are counted backwards from start_.
  if (samples_in_ > 0 || next_pts_ != start_ || av_audio_fifo_size(fifo_.get()) > 0) {
    return Status::failure("The sound's lead-in comes before its first sample");
  }
  // Example: start_ 0 and a 1024-sample lead-in give the first frame pts -1024, so the stream's
  // own first sample lands at 0. The lead-in is not added to samples_in_.
  next_pts_ = start_ - samples.nb_samples;
  if (Status status = resample_into_queue(const_cast<const uint8_t**>(samples.extended_data),
                                          samples.nb_samples);
      !status) {
    return status;
  }
  return encode_queued(false, sink);
}

Status AacEncoder::encode_run_out(const AVFrame& samples, const PacketSink& sink) {
  // end_ can be set only once, so a second run-out is refused.
  if (end_) return Status::failure("The sound has its run-out already");
  // Example: start_ 48000 and 96000 own samples give end_ 144000; from there on the samples come
  // only from the run-out.
  end_ = start_ + samples_in_;
  if (Status status = resample_into_queue(const_cast<const uint8_t**>(samples.extended_data),
                                          samples.nb_samples);
      !status) {
    return status;
  }
  return encode_queued(false, until_end(sink));
}

Status AacEncoder::flush(const PacketSink& sink) {
  // The sink is wrapped once, so both the queued tail and the encoder's last packets are trimmed
  // at end_ when a run-out was given.
  const PacketSink to = until_end(sink);
  // Whatever the resampler still holds comes out first.
  if (Status status = resample_into_queue(nullptr, 0); !status) return status;
  // `true` lets the last frame be shorter than frame_size.
  if (Status status = encode_queued(true, to); !status) return status;
  // AVERROR_EOF means the encoder was already told to finish, so a second flush only drains it.
  if (int ret = avcodec_send_frame(context_.get(), nullptr); ret < 0 && ret != AVERROR_EOF) {
    return Status::failure(ffmpeg_error_text("Cannot finish the sound", ret));
  }
  return drain_packets(*context_, *packet_, to, "the sound");
}

Status AacEncoder::encode_part(const AVFrame& samples, SoundPart part, const PacketSink& sink) {
  switch (part) {
    case SoundPart::lead_in:
      return encode_lead_in(samples, sink);
    case SoundPart::run_out:
      return encode_run_out(samples, sink);
    case SoundPart::own:
      break;
  }
  return encode(samples, sink);
}

PacketSink AacEncoder::until_end(const PacketSink& sink) const {
  if (!end_) return sink;
  // The lambda captures a copy of the sink and the value end_ has now.
  return [sink, end = *end_](AVPacket& packet) {
    // A packet decodes to the samples from its time on: those after the end are not needed.
    if (packet.pts >= end) return Status::success();
    // Example: with end 1000, a packet at 512 lasting 1024 is cut to 488, so the stream ends at
    // its last own sample.
    if (packet.pts + packet.duration > end) packet.duration = end - packet.pts;
    return sink(packet);
  };
}

Status AacEncoder::resample_into_queue(const uint8_t** input, int count) {
  const AVCodecContext& c = *context_;
  // This is an upper bound on the output for `count` input samples plus whatever the resampler
  // still buffers; with a null input and 0 it is what a flush can yield.
  const int capacity = swr_get_out_samples(resampler_.get(), count);
  if (capacity < 0) return Status::failure(ffmpeg_error_text("Cannot convert the sound", capacity));
  if (capacity == 0) return Status::success();
  // One plane per channel, as the encoder takes them.
  std::vector<std::vector<float>> planes(c.ch_layout.nb_channels,
                                         std::vector<float>(static_cast<size_t>(capacity)));
  std::vector<uint8_t*> pointers;
  for (auto& plane : planes)
    pointers.push_back(reinterpret_cast<uint8_t*>(plane.data()));
  // `converted` may be less than `capacity`; the rest of the planes is not used.
  const int converted = swr_convert(resampler_.get(), pointers.data(), capacity, input, count);
  if (converted < 0) {
    return Status::failure(ffmpeg_error_text("Cannot convert the sound", converted));
  }
  // The FIFO grows to fit, so a short write means an allocation failed.
  if (converted > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(pointers.data()),
                                           converted) < converted) {
    return Status::failure("Out of memory");
  }
  return Status::success();
}

Status AacEncoder::encode_queued(bool final, const PacketSink& sink) {
  AVCodecContext& c = *context_;
  for (;;) {
    const int queued = av_audio_fifo_size(fifo_.get());
    // Without `final`, a partial frame waits for more samples; with it, the partial frame is sent
    // as it is.
    if (queued == 0 || (!final && queued < c.frame_size)) return Status::success();
    const int count = std::min(queued, c.frame_size);
    // Each frame gets a fresh buffer from av_frame_get_buffer, and the old reference is dropped
    // first.
    av_frame_unref(frame_.get());
    frame_->nb_samples = count;
    frame_->format = c.sample_fmt;
    frame_->sample_rate = c.sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &c.ch_layout);
    if (int ret = av_frame_get_buffer(frame_.get(), 0); ret < 0) {
      return Status::failure(ffmpeg_error_text("Cannot allocate sound", ret));
    }
    av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->extended_data), count);
    // The time base is one over the sample rate, so pts counts samples.
    frame_->pts = next_pts_;
    next_pts_ += count;
    if (int ret = avcodec_send_frame(&c, frame_.get()); ret < 0) {
      return Status::failure(ffmpeg_error_text("Cannot encode the sound", ret));
    }
    // Packets are drained after every frame, so the sink receives each packet as soon as the
    // encoder makes it.
    if (Status status = drain_packets(*context_, *packet_, sink, "the sound"); !status)
      return status;
  }
}

}  // namespace platform::media
