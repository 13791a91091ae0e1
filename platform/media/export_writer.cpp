/*
 * Writes an MP4 export. open() sets up an H.264 encoder at the fitted size, plus an AAC encoder
 * when the source has sound, and writes the header. write_picture() and write_sound() feed the
 * encoders, and their packets come back through write(). Picture packets are held one behind, so
 * each one's duration can be set from the next one's decoding time. finish() stretches the last
 * picture to the later of the pictures' and the sound's end. use_preset() swaps encoders
 * mid-stream only when their parameter sets match.
 */
#include "platform/media/export_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/media/encoder_settings.h"
#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/ffmpeg_options.h"
#include "platform/media/packet_sink.h"
#include "platform/media/private_output.h"

namespace platform::media {

FittedSize ExportWriter::fitted_size(int width, int height, const ExportOptions& options) {
  // A zero or negative side gives {0, 0}.
  if (width <= 0 || height <= 0) return {};
  // A 2560×1600 source in 1280×720 bounds: scale = min(1, 0.5, 0.45) = 0.45, giving 1152×720. A
  // smaller source keeps scale 1 and is never enlarged.
  const double scale = std::min({1.0, static_cast<double>(options.max_width) / width,
                                 static_cast<double>(options.max_height) / height});
  auto even = [](double value) {
    // Rounds down to an even number, never below 2. The 1e-9 keeps a product that lands just under
    // a whole number, such as 719.9999999, from dropping to 718.
    return std::max(2, static_cast<int>(std::floor(value + 1e-9)) & ~1);
  };
  return {even(width * scale), even(height * scale)};
}

Result<std::unique_ptr<ExportWriter>> ExportWriter::open(const std::filesystem::path& destination,
                                                         const ExportSource& source,
                                                         const ExportOptions& options) {
  route_ffmpeg_log();
  using Failure = Result<std::unique_ptr<ExportWriter>>;
  auto writer = std::make_unique<ExportWriter>(Token{});
  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", destination.c_str());
  // Stored in the writer before the check, so the writer owns the context on every return path
  // below.
  writer->output_.reset(raw);
  if (ret < 0 || !raw) return Failure::failure(ffmpeg_error_text("Cannot make the export", ret));
  AVFormatContext& output = *raw;
  // Both encoders are told whether the format keeps codec headers globally.
  const bool global_header = output.oformat->flags & AVFMT_GLOBALHEADER;

  writer->size_ = fitted_size(source.width, source.height, options);
  H264Options h264;
  h264.width = writer->size_.width;
  h264.height = writer->size_.height;
  h264.time_base = source.time_base;
  // A source whose rate is unknown (numerator 0) falls back to kFrameRate.
  h264.frame_rate =
      source.frame_rate.num > 0 ? source.frame_rate : AVRational{encoder_settings::kFrameRate, 1};
  h264.crf = options.crf;
  h264.max_rate = options.max_bit_rate;
  // The key-frame interval in pictures: 30 a second over a 2-second interval gives 60. It is never
  // below 1.
  h264.max_key_frame_interval =
      std::max(1, static_cast<int>(std::lround(av_q2d(h264.frame_rate) *
                                               encoder_settings::kExportKeyFrameIntervalSeconds)));
  h264.preset = options.preset;
  h264.threads = options.threads;
  h264.look_ahead = encoder_settings::kExportLookAheadPictures;
  h264.global_header = global_header;
  writer->h264_ = h264;
  auto video_encoder = H264Encoder::open(h264);
  if (!video_encoder) return Failure::failure(video_encoder.error);
  writer->video_encoder_ = std::move(*video_encoder);
  writer->video_out_ = avformat_new_stream(&output, nullptr);
  if (!writer->video_out_) return Failure::failure("Out of memory");
  writer->source_time_base_ = h264.time_base;
  writer->frame_rate_ = h264.frame_rate;
  writer->held_picture_ = make_packet();
  if (!writer->held_picture_) return Failure::failure("Out of memory");
  // With sound, the pictures are timed in its samples, so that the last one can end exactly where
  // the sound does.
  writer->video_out_->time_base =
      source.sound_format ? AVRational{1, source.sound_format->sample_rate} : h264.time_base;
  writer->video_out_->avg_frame_rate = h264.frame_rate;
  avcodec_parameters_from_context(writer->video_out_->codecpar, &writer->video_encoder_->context());

  if (source.sound_format) {
    auto audio_encoder = AacEncoder::open(*source.sound_format,
                                          encoder_settings::kSoundBitsPerSecond, global_header);
    if (!audio_encoder) return Failure::failure(audio_encoder.error);
    writer->audio_encoder_ = std::move(*audio_encoder);
    writer->audio_out_ = avformat_new_stream(&output, nullptr);
    if (!writer->audio_out_) return Failure::failure("Out of memory");
    writer->audio_out_->time_base = writer->audio_encoder_->context().time_base;
    avcodec_parameters_from_context(writer->audio_out_->codecpar,
                                    &writer->audio_encoder_->context());
  }

  if (Status opened = open_private_output(&output.pb, destination); !opened) {
    return Failure::failure(opened.error);
  }
  FfmpegOptions muxer_options;
  // The index goes before the media (a second pass at the end moves it there).
  muxer_options.set("movflags", "+faststart");
  // Lengths (the edit lists' above all) in whole samples, so that a player cuts the sound exactly.
  if (writer->audio_encoder_) muxer_options.set("movie_timescale", writer->sound_rate());
  if ((ret = avformat_write_header(&output, muxer_options.address())) < 0) {
    return Failure::failure(ffmpeg_error_text("Cannot write the export", ret));
  }
  return Failure::success(std::move(writer));
}

int ExportWriter::sound_rate() const {
  return audio_encoder_ ? audio_encoder_->context().sample_rate : 0;
}

Status ExportWriter::write_picture(const AVFrame& picture, std::int64_t pts) {
  // A missing stamp, or one not later than the last, becomes last + 1: stamps 10, 10, 9 go in as
  // 10, 11, 12.
  if (pts == AV_NOPTS_VALUE || pts <= last_video_pts_) pts = last_video_pts_ + 1;
  last_video_pts_ = pts;
  return video_encoder_->encode(
      picture, pts,
      [this](AVPacket& packet) {
        return write(packet, *video_out_, video_encoder_->context().time_base);
      },
      std::exchange(key_frame_next_, false));
}

Status ExportWriter::use_preset(const std::string& preset) {
  if (finished_) return Status::failure("The export is already finished");
  // The same preset again: no new encoder is opened.
  if (preset == h264_.preset) return Status::success();
  H264Options options = h264_;
  options.preset = preset;
  auto next = H264Encoder::open(options);
  if (!next) return Status::failure(next.error);
  const AVCodecContext& before = video_encoder_->context();
  const AVCodecContext& after = (*next)->context();
  // The new encoder's extradata (its parameter sets) must match byte for byte. The stream's header
  // was already written from the first encoder's parameters.
  if (before.extradata_size != after.extradata_size ||
      (before.extradata_size > 0 &&
       std::memcmp(before.extradata, after.extradata, before.extradata_size) != 0)) {
    return Status::failure("The preset " + preset + " would change the stream's parameters");
  }
  // What the current encoder holds goes out before the next one's first picture.
  Status flushed = video_encoder_->flush([this](AVPacket& packet) {
    return write(packet, *video_out_, video_encoder_->context().time_base);
  });
  if (!flushed) return flushed;
  // From here on the new encoder gets the pictures, and its first one is asked to be a key frame.
  video_encoder_ = std::move(*next);
  h264_ = options;
  key_frame_next_ = true;
  return Status::success();
}

void ExportWriter::set_sound_start(std::int64_t sample) {
  // A negative start is clamped to 0, and the AAC encoder gets the same clamped value.
  sound_start_ = std::max<std::int64_t>(0, sample);
  if (audio_encoder_) audio_encoder_->set_start_sample(sound_start_);
}

Status ExportWriter::write_sound(const AVFrame& samples, SoundPart part) {
  // A silent export accepts sound and drops it.
  if (!audio_encoder_) return Status::success();
  return audio_encoder_->encode_part(samples, part, [this](AVPacket& packet) {
    return write(packet, *audio_out_, audio_encoder_->context().time_base);
  });
}

std::int64_t ExportWriter::end_of_pictures(std::optional<std::int64_t> picture_end) const {
  const AVRational base = video_out_->time_base;
  // Without an explicit end, the last picture lasts one frame. With a 1/30 source base, 30
  // pictures a second and a 1/48000 stream base, pts 90 maps to 144000 and ends at 145600.
  std::int64_t end = picture_end ? av_rescale_q(*picture_end, source_time_base_, base)
                                 : av_rescale_q(last_video_pts_, source_time_base_, base) +
                                       av_rescale_q(1, av_inv_q(frame_rate_), base);
  if (audio_encoder_) {
    const std::int64_t sound_end = sound_start_ + audio_encoder_->samples_in();
    // When the sound runs longer, the pictures are stretched to its end. Starting at 0 with 146000
    // samples at 48 kHz gives 146000, which beats 145600.
    end = std::max(end, av_rescale_q(sound_end, {1, sound_rate()}, base));
  }
  return end;
}

Status ExportWriter::finish(std::optional<std::int64_t> picture_end) {
  if (finished_) return Status::failure("The export is already finished");
  // Set before any step that can fail, so a failed finish still makes later finish() and
  // use_preset() calls refuse.
  finished_ = true;
  Status status = video_encoder_->flush([this](AVPacket& packet) {
    return write(packet, *video_out_, video_encoder_->context().time_base);
  });
  if (!status) return status;
  if (holds_picture_) {
    // The last picture in decoding order ends the track: from its decoding time to the end.
    AVPacket& last = *held_picture_;
    const std::int64_t end = end_of_pictures(picture_end);
    // The duration is set only when the end lies after the packet's decoding time; otherwise the
    // encoder's duration stays.
    if (last.dts != AV_NOPTS_VALUE && end > last.dts) last.duration = end - last.dts;
    holds_picture_ = false;
    status =
        write_packet(*output_, *video_out_, last, video_out_->time_base, "Cannot write the export");
    if (!status) return status;
  }
  // Sound packets are not held, so the encoder's remaining packets go straight out after the last
  // picture.
  if (audio_encoder_) {
    status = audio_encoder_->flush([this](AVPacket& packet) {
      return write(packet, *audio_out_, audio_encoder_->context().time_base);
    });
    if (!status) return status;
  }
  if (int ret = av_write_trailer(output_.get()); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot finish the export", ret));
  }
  // Closes the file that open_private_output() opened. The trailer, with its faststart pass, has
  // been written by now.
  if (int ret = avio_closep(&output_->pb); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot close the export", ret));
  }
  return Status::success();
}

Status ExportWriter::write(AVPacket& packet, AVStream& stream, AVRational time_base) {
  // Picture packets are rescaled here to the stream's base and held. Sound packets go to
  // write_packet() with their encoder's time base.
  if (&stream == video_out_) {
    av_packet_rescale_ts(&packet, time_base, stream.time_base);
    return write_picture_packet(packet);
  }
  return write_packet(*output_, stream, packet, time_base, "Cannot write the export");
}

Status ExportWriter::write_picture_packet(AVPacket& packet) {
  if (holds_picture_) {
    AVPacket& before = *held_picture_;
    // The held packet lasts until the next decoding time: dts 0 followed by 1600 gives a duration
    // of 1600. Missing or non-increasing stamps leave the encoder's duration.
    if (before.dts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE && packet.dts > before.dts) {
      before.duration = packet.dts - before.dts;
    }
    Status status = write_packet(*output_, *video_out_, before, video_out_->time_base,
                                 "Cannot write the export");
    // Released before the next packet moves in, because av_packet_move_ref overwrites its
    // destination without freeing it.
    av_packet_unref(&before);
    if (!status) return status;
  }
  av_packet_move_ref(held_picture_.get(), &packet);
  holds_picture_ = true;
  return Status::success();
}

}  // namespace platform::media
