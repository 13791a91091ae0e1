/*
 * Re-encodes the decoded sound of several movie parts as one AAC stream of an output file. open()
 * builds a sample-format template from the decoder, opens the AAC encoder with it and adds a
 * stream carrying the encoder's parameters. For each part, begin_part() is called and then add();
 * pad_to() inserts silence, and finish() drains the encoder. `written_` counts every sample handed
 * to the encoder, so it is the joined sound's current position.
 */
#include "platform/media/joined_sound.h"

#include <algorithm>

#include "platform/media/encoder_settings.h"
#include "platform/media/packet_sink.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace platform::media {

Result<std::unique_ptr<JoinedSound>> JoinedSound::open(AVFormatContext& output,
                                                       const AVCodecContext& decoded) {
  using Answer = Result<std::unique_ptr<JoinedSound>>;
  auto sound = std::make_unique<JoinedSound>(Token{});
  sound->format_ = make_frame();
  if (!sound->format_) return Answer::failure("Out of memory");
  // `format_` holds only the format, rate and layout, with no buffer; it is the template for the
  // encoder and for each silent frame.
  sound->format_->format = decoded.sample_fmt;
  sound->format_->sample_rate = decoded.sample_rate;
  av_channel_layout_copy(&sound->format_->ch_layout, &decoded.ch_layout);
  auto encoder = AacEncoder::open(*sound->format_, encoder_settings::kSoundBitsPerSecond,
                                  output.oformat->flags & AVFMT_GLOBALHEADER);
  if (!encoder) return Answer::failure(encoder.error);
  sound->encoder_ = std::move(*encoder);
  sound->stream_ = avformat_new_stream(&output, nullptr);
  if (!sound->stream_) return Answer::failure("Out of memory");
  sound->stream_->time_base = sound->encoder_->context().time_base;
  avcodec_parameters_from_context(sound->stream_->codecpar, &sound->encoder_->context());
  sound->output_ = &output;
  return Answer::success(std::move(sound));
}

void JoinedSound::begin_part(std::int64_t offset) {
  part_offset_ = offset;
  part_started_ = false;
}

Status JoinedSound::add(const AVFrame& samples, std::int64_t position) {
  if (!part_started_) {
    // Whatever the part's sound does not cover before its first sample is silent.
    if (Status status = pad_to(part_offset_ + std::max<std::int64_t>(0, position)); !status) {
      return status;
    }
    part_started_ = true;
  }
  return encode(samples);
}

Status JoinedSound::pad_to(std::int64_t position) {
  // When `written_` is already at or past `position`, nothing is written.
  while (written_ < position) {
    // Silence goes in blocks of at most 4096 samples: 10000 missing samples become 4096, 4096 and
    // 1808.
    const int count = static_cast<int>(std::min<std::int64_t>(position - written_, 4096));
    FramePtr quiet = make_frame();
    if (!quiet) return Status::failure("Out of memory");
    quiet->format = format_->format;
    quiet->sample_rate = format_->sample_rate;
    av_channel_layout_copy(&quiet->ch_layout, &format_->ch_layout);
    quiet->nb_samples = count;
    if (av_frame_get_buffer(quiet.get(), 0) < 0) return Status::failure("Out of memory");
    // The new buffer's contents are unset, so the samples are explicitly set to silence.
    av_samples_set_silence(quiet->extended_data, 0, count, quiet->ch_layout.nb_channels,
                           static_cast<AVSampleFormat>(quiet->format));
    if (Status status = encode(*quiet); !status) return status;
  }
  return Status::success();
}

Status JoinedSound::finish() {
  return encoder_->flush([this](AVPacket& packet) {
    return write_packet(*output_, *stream_, packet, encoder_->context().time_base,
                        "Cannot write the movie");
  });
}

Status JoinedSound::encode(const AVFrame& samples) {
  written_ += samples.nb_samples;
  return encoder_->encode(samples, [this](AVPacket& packet) {
    return write_packet(*output_, *stream_, packet, encoder_->context().time_base,
                        "Cannot write the movie");
  });
}

}  // namespace platform::media
