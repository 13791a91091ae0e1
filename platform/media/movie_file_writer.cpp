#include "platform/media/movie_file_writer.h"

#include <algorithm>

#include "platform/media/encoder_settings.h"
#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/ffmpeg_options.h"
#include "platform/media/packet_sink.h"
#include "platform/media/private_output.h"

namespace platform::media {

namespace {

// How much of a file is lost at most when the process dies while writing it, besides the pictures
// still on their way to the file: half a second keeps the loss within a second.
constexpr long long kFragmentMicroseconds = 500000;

}  // namespace

Result<std::unique_ptr<H264Encoder>> MovieFileWriter::make_video_encoder(
    const MovieFileOptions& options) {
  H264Options video;
  video.width = options.video.width;
  video.height = options.video.height;
  video.time_base = {1, options.frame_rate};
  video.frame_rate = {options.frame_rate, 1};
  // Constant quality under the ceiling asked for: an average bit rate costs several times more
  // to keep (it spends as many bits on a still screen as on a moving one).
  video.crf = encoder_settings::kRecordingCrf;
  video.max_rate = options.video.average_bit_rate;
  video.max_key_frame_interval = std::max(1, options.video.max_key_frame_interval);
  video.preset = options.preset;
  video.tune = "zerolatency";
  video.threads = options.threads;
  video.global_header = true;  // a movie file keeps the parameter sets in its header
  return H264Encoder::open(video);
}

Result<std::unique_ptr<MovieFileWriter>> MovieFileWriter::open(const std::filesystem::path& file,
                                                               const MovieFileOptions& options,
                                                               H264Encoder& video,
                                                               std::int64_t first_pts) {
  route_ffmpeg_log();
  using Failure = Result<std::unique_ptr<MovieFileWriter>>;
  auto writer = std::make_unique<MovieFileWriter>(Token{});
  writer->options_ = options;
  writer->video_encoder_ = &video;
  writer->first_pts_ = first_pts;

  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, nullptr, "mov", file.c_str());
  writer->format_.reset(raw);
  if (ret < 0 || !raw) return Failure::failure(ffmpeg_error_text("Cannot make a movie file", ret));
  AVFormatContext& format = *raw;
  // Samples come in time order; keep the muxer from holding more than half a second.
  format.max_interleave_delta = 500000;

  writer->video_stream_ = avformat_new_stream(&format, nullptr);
  if (!writer->video_stream_) return Failure::failure("Out of memory");
  writer->video_stream_->time_base = video.context().time_base;
  writer->video_stream_->avg_frame_rate = video.context().framerate;
  avcodec_parameters_from_context(writer->video_stream_->codecpar, &video.context());

  if (options.audio) {
    FramePtr format_of_sound = make_frame();
    if (!format_of_sound) return Failure::failure("Out of memory");
    format_of_sound->format = options.audio->sample_format;
    format_of_sound->sample_rate = options.audio->sample_rate;
    av_channel_layout_default(&format_of_sound->ch_layout, options.audio->channels);
    auto audio_encoder =
        AacEncoder::open(*format_of_sound, encoder_settings::kSoundBitsPerSecond, true);
    if (!audio_encoder) return Failure::failure(audio_encoder.error);
    writer->audio_encoder_ = std::move(*audio_encoder);
    writer->audio_stream_ = avformat_new_stream(&format, nullptr);
    if (!writer->audio_stream_) return Failure::failure("Out of memory");
    writer->audio_stream_->time_base = writer->audio_encoder_->context().time_base;
    avcodec_parameters_from_context(writer->audio_stream_->codecpar,
                                    &writer->audio_encoder_->context());
  }

  if (Status opened = open_private_output(&format.pb, file); !opened) {
    return Failure::failure(opened.error);
  }
  FfmpegOptions muxer_options;
  // Lengths (the edit lists' above all) in whole samples, so that a player cuts the sound exactly.
  if (options.audio) muxer_options.set("movie_timescale", options.audio->sample_rate);
  // The file stays readable if the process dies while writing it: its samples go out in fragments
  // of half a second, each with its own index, and each fragment reaches the file at once. The
  // movie's index waits for the first fragment, so that its edit lists skip the sound's priming
  // and lead-in; the sound's end is cut by the length of its last sample.
  muxer_options.set("movflags", "+empty_moov+delay_moov+default_base_moof");
  muxer_options.set("frag_duration", kFragmentMicroseconds);
  muxer_options.set("use_editlist", 1);
  format.flags |= AVFMT_FLAG_FLUSH_PACKETS;
  if (ret = avformat_write_header(&format, muxer_options.address()); ret < 0) {
    return Failure::failure(ffmpeg_error_text("Cannot write to " + file.string(), ret));
  }
  return Failure::success(std::move(writer));
}

Status MovieFileWriter::write_video(const AVFrame& picture, std::int64_t index) {
  if (finished_) return Status::failure("The movie file is already finished");
  if (index <= last_frame_index_) return Status::failure("A picture came out of order");
  const bool first = last_frame_index_ < 0;
  last_frame_index_ = index;
  ++frames_written_;
  return video_encoder_->encode(
      picture, first_pts_ + index,
      [this](AVPacket& packet) {
        // The encoder's numbers run on across files; this file's start from zero.
        packet.pts -= first_pts_;
        packet.dts -= first_pts_;
        if (packet.duration <= 0) packet.duration = 1;  // one slot, also for the last picture
        return write_packet(packet, *video_stream_, video_encoder_->context().time_base);
      },
      first);
}

Status MovieFileWriter::write_audio(const AVFrame& samples, SoundPart part) {
  if (finished_) return Status::failure("The movie file is already finished");
  if (!audio_encoder_) return Status::success();
  return audio_encoder_->encode_part(samples, part, [this](AVPacket& packet) {
    return write_packet(packet, *audio_stream_, audio_encoder_->context().time_base);
  });
}

Status MovieFileWriter::finish() {
  if (finished_) return Status::failure("The movie file is already finished");
  finished_ = true;
  // The picture encoder holds nothing back (no look-ahead, no reordering) and goes on with the
  // next file; only the sound encoder is drained.
  if (audio_encoder_) {
    Status status = audio_encoder_->flush([this](AVPacket& packet) {
      return write_packet(packet, *audio_stream_, audio_encoder_->context().time_base);
    });
    if (!status) return status;
  }
  AVFormatContext& format = *format_;
  if (int ret = av_write_trailer(&format); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot finish the movie file", ret));
  }
  if (int ret = avio_closep(&format.pb); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot close the movie file", ret));
  }
  return Status::success();
}

double MovieFileWriter::recorded_seconds() const {
  const double video = (last_frame_index_ + 1) / static_cast<double>(options_.frame_rate);
  double audio = 0;
  if (audio_encoder_) {
    audio =
        static_cast<double>(audio_encoder_->samples_in()) / audio_encoder_->context().sample_rate;
  }
  return std::max(video, audio);
}

Status MovieFileWriter::write_packet(AVPacket& packet, AVStream& stream, AVRational time_base) {
  return media::write_packet(*format_, stream, packet, time_base, "Cannot write to the movie file");
}

}  // namespace platform::media
