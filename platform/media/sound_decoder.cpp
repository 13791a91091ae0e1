#include "platform/media/sound_decoder.h"

#include <algorithm>

#include "platform/media/ffmpeg_error.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace platform::media {

Result<std::unique_ptr<SoundDecoder>> SoundDecoder::open(const AVFormatContext& input, int stream) {
  using Answer = Result<std::unique_ptr<SoundDecoder>>;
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
  if (int ret = avcodec_open2(decoder->decoder_.get(), codec, nullptr); ret < 0) {
    return Answer::failure(ffmpeg_error_text("Cannot decode the sound", ret));
  }
  const int rate = decoder->decoder_->sample_rate;
  if (rate <= 0) return Answer::failure("The sound has no rate");
  decoder->time_base_ = in.time_base;
  if (in.duration != AV_NOPTS_VALUE && in.duration > 0) {
    const std::int64_t start = in.start_time != AV_NOPTS_VALUE ? in.start_time : 0;
    decoder->end_ = av_rescale_q(start + in.duration, in.time_base, {1, rate});
  }
  return Answer::success(std::move(decoder));
}

Status SoundDecoder::decode(const AVPacket* packet, const Sink& sink) {
  int ret = avcodec_send_packet(decoder_.get(), packet);
  if (ret < 0 && ret != AVERROR_EOF) {
    return Status::failure(ffmpeg_error_text("Cannot decode the sound", ret));
  }
  for (;;) {
    ret = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Status::success();
    if (ret < 0) return Status::failure(ffmpeg_error_text("Cannot decode the sound", ret));
    Status status = deliver(*frame_, sink);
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
  // Only what lies within the stream's stated length is heard.
  const std::int64_t first = std::max<std::int64_t>(0, -position);
  const std::int64_t last = std::min<std::int64_t>(frame.nb_samples, end_ - position);
  if (last <= first) return Status::success();
  next_ = position + last;
  if (first == 0 && last == frame.nb_samples) return sink(frame, position);
  FramePtr part = make_frame();
  if (!part) return Status::failure("Out of memory");
  part->format = frame.format;
  part->sample_rate = frame.sample_rate;
  av_channel_layout_copy(&part->ch_layout, &frame.ch_layout);
  part->nb_samples = static_cast<int>(last - first);
  if (av_frame_get_buffer(part.get(), 0) < 0) return Status::failure("Out of memory");
  av_samples_copy(part->extended_data, frame.extended_data, 0, static_cast<int>(first),
                  part->nb_samples, frame.ch_layout.nb_channels,
                  static_cast<AVSampleFormat>(frame.format));
  return sink(*part, position + first);
}

}  // namespace platform::media
