#include "platform/media/movie_transcoder.h"

#include <algorithm>
#include <cmath>

#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_options.h"
#include "platform/media/input_file.h"
#include "platform/media/movie_exporter.h"

namespace platform::media {

namespace {
constexpr std::int64_t kAudioBitRate = 128000;
}  // namespace

MovieTranscoder::MovieTranscoder(std::filesystem::path source, std::filesystem::path destination,
                                 ExportOptions options)
    : source_(std::move(source)),
      destination_(std::move(destination)),
      options_(std::move(options)) {}

MovieTranscoder::~MovieTranscoder() = default;

Result<MovieTranscoder::Decoding> MovieTranscoder::open_decoder(AVFormatContext& input,
                                                                AVMediaType type, int threads) {
  Decoding decoding;
  const AVCodec* codec = nullptr;
  decoding.index = av_find_best_stream(&input, type, -1, -1, &codec, 0);
  if (decoding.index < 0 || !codec) return Result<Decoding>::success(std::move(decoding));
  decoding.decoder.reset(avcodec_alloc_context3(codec));
  if (!decoding.decoder) return Result<Decoding>::failure("Out of memory");
  const AVStream& stream = *input.streams[decoding.index];
  avcodec_parameters_to_context(decoding.decoder.get(), stream.codecpar);
  decoding.decoder->pkt_timebase = stream.time_base;
  decoding.decoder->thread_count = threads;
  if (int ret = avcodec_open2(decoding.decoder.get(), codec, nullptr); ret < 0) {
    return Result<Decoding>::failure(ffmpeg_error_text("Cannot decode the source", ret));
  }
  return Result<Decoding>::success(std::move(decoding));
}

Status MovieTranscoder::run() {
  if (Status status = open_source(); !status) return status;
  if (Status status = open_destination(); !status) return status;
  if (Status status = transcode(); !status) return status;
  if (int ret = av_write_trailer(output_.get()); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot finish the export", ret));
  }
  if (int ret = avio_closep(&output_->pb); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot close the export", ret));
  }
  return Status::success();
}

Status MovieTranscoder::open_source() {
  auto input = open_input_file(source_);
  if (!input) return Status::failure(input.error);
  input_ = std::move(*input);
  auto video = open_decoder(*input_, AVMEDIA_TYPE_VIDEO, options_.threads);
  if (!video) return Status::failure(video.error);
  video_ = std::move(*video);
  if (video_.index < 0) return Status::failure("The source has no picture: " + source_.string());
  auto audio = open_decoder(*input_, AVMEDIA_TYPE_AUDIO, 1);
  if (!audio) return Status::failure(audio.error);
  audio_ = std::move(*audio);
  return Status::success();
}

Status MovieTranscoder::open_destination() {
  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", destination_.c_str());
  output_.reset(raw);
  if (ret < 0 || !raw) return Status::failure(ffmpeg_error_text("Cannot make the export", ret));
  const bool global_header = output_->oformat->flags & AVFMT_GLOBALHEADER;

  const AVStream& in_video = *input_->streams[video_.index];
  size_ = MovieExporter::fitted_size(video_.decoder->width, video_.decoder->height,
                                     options_.max_width, options_.max_height);
  H264Options h264;
  h264.width = size_.width;
  h264.height = size_.height;
  h264.time_base = in_video.time_base;
  h264.frame_rate = in_video.avg_frame_rate.num > 0 ? in_video.avg_frame_rate : AVRational{30, 1};
  h264.crf = options_.crf;
  h264.max_rate = options_.max_bit_rate;
  h264.max_key_frame_interval =
      std::max(1, static_cast<int>(std::lround(av_q2d(h264.frame_rate) * 2)));
  h264.preset = options_.preset;
  h264.threads = options_.threads;
  h264.global_header = global_header;
  auto video_encoder = H264Encoder::open(h264);
  if (!video_encoder) return Status::failure(video_encoder.error);
  video_encoder_ = std::move(*video_encoder);
  video_out_ = avformat_new_stream(output_.get(), nullptr);
  if (!video_out_) return Status::failure("Out of memory");
  video_out_->time_base = h264.time_base;
  video_out_->avg_frame_rate = h264.frame_rate;
  avcodec_parameters_from_context(video_out_->codecpar, &video_encoder_->context());

  if (has_audio()) {
    FramePtr format_of_sound = make_frame();
    if (!format_of_sound) return Status::failure("Out of memory");
    format_of_sound->format = audio_.decoder->sample_fmt;
    format_of_sound->sample_rate = audio_.decoder->sample_rate;
    av_channel_layout_copy(&format_of_sound->ch_layout, &audio_.decoder->ch_layout);
    auto audio_encoder = AacEncoder::open(*format_of_sound, kAudioBitRate, global_header);
    if (!audio_encoder) return Status::failure(audio_encoder.error);
    audio_encoder_ = std::move(*audio_encoder);
    audio_out_ = avformat_new_stream(output_.get(), nullptr);
    if (!audio_out_) return Status::failure("Out of memory");
    audio_out_->time_base = audio_encoder_->context().time_base;
    avcodec_parameters_from_context(audio_out_->codecpar, &audio_encoder_->context());
  }

  if ((ret = avio_open(&output_->pb, destination_.c_str(), AVIO_FLAG_WRITE)) < 0) {
    return Status::failure(ffmpeg_error_text("Cannot create " + destination_.string(), ret));
  }
  FfmpegOptions muxer_options;
  // The index goes before the media (a second pass at the end moves it there).
  muxer_options.set("movflags", "+faststart");
  if ((ret = avformat_write_header(output_.get(), muxer_options.address())) < 0) {
    return Status::failure(ffmpeg_error_text("Cannot write the export", ret));
  }
  return Status::success();
}

Status MovieTranscoder::transcode() {
  PacketPtr packet = make_packet();
  FramePtr frame = make_frame();
  if (!packet || !frame) return Status::failure("Out of memory");
  int ret = 0;
  while ((ret = av_read_frame(input_.get(), packet.get())) >= 0) {
    Status status = Status::success();
    if (packet->stream_index == video_.index) {
      status = decode(video_, packet.get(), *frame);
    } else if (packet->stream_index == audio_.index) {
      status = decode(audio_, packet.get(), *frame);
    }
    av_packet_unref(packet.get());
    if (!status) return status;
  }
  if (ret != AVERROR_EOF) return Status::failure(ffmpeg_error_text("Cannot read the source", ret));
  if (Status status = decode(video_, nullptr, *frame); !status) return status;
  if (has_audio()) {
    if (Status status = decode(audio_, nullptr, *frame); !status) return status;
  }
  if (Status status = video_encoder_->flush(video_sink()); !status) return status;
  if (audio_encoder_) {
    if (Status status = audio_encoder_->flush(audio_sink()); !status) return status;
  }
  return Status::success();
}

Status MovieTranscoder::decode(Decoding& decoding, AVPacket* packet, AVFrame& frame) {
  int ret = avcodec_send_packet(decoding.decoder.get(), packet);
  if (ret < 0 && ret != AVERROR_EOF) {
    return Status::failure(ffmpeg_error_text("Cannot decode the source", ret));
  }
  for (;;) {
    ret = avcodec_receive_frame(decoding.decoder.get(), &frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Status::success();
    if (ret < 0) return Status::failure(ffmpeg_error_text("Cannot decode the source", ret));
    Status status = &decoding == &video_ ? encode_picture(frame) : encode_sound(frame);
    av_frame_unref(&frame);
    if (!status) return status;
  }
}

Status MovieTranscoder::encode_picture(const AVFrame& frame) {
  std::int64_t pts = frame.best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = last_video_pts_ + 1;
  if (pts <= last_video_pts_) pts = last_video_pts_ + 1;
  last_video_pts_ = pts;
  return video_encoder_->encode(frame, pts, video_sink());
}

Status MovieTranscoder::encode_sound(const AVFrame& frame) {
  if (!audio_started_) {
    // Keep the sound where it was relative to the picture.
    const AVStream& stream = *input_->streams[audio_.index];
    std::int64_t pts = frame.best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
      audio_encoder_->set_start_sample(std::max<std::int64_t>(
          0, av_rescale_q(pts, stream.time_base, audio_encoder_->context().time_base)));
    }
    audio_started_ = true;
  }
  return audio_encoder_->encode(frame, audio_sink());
}

PacketSink MovieTranscoder::video_sink() {
  return [this](AVPacket& packet) {
    return write(packet, *video_out_, video_encoder_->context().time_base);
  };
}

PacketSink MovieTranscoder::audio_sink() {
  return [this](AVPacket& packet) {
    return write(packet, *audio_out_, audio_encoder_->context().time_base);
  };
}

Status MovieTranscoder::write(AVPacket& packet, AVStream& stream, AVRational time_base) {
  return write_packet(*output_, stream, packet, time_base, "Cannot write the export");
}

}  // namespace platform::media
