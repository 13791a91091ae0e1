#include "platform/media/movie_exporter.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/media/aac_encoder.h"
#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/ffmpeg_options.h"
#include "platform/media/h264_encoder.h"
#include "platform/media/input_file.h"
#include "platform/media/media_probe.h"

namespace platform::media {

namespace {

constexpr std::int64_t kAudioBitRate = 128000;
constexpr int kYieldingNiceness = 10;

// A stream being read and decoded.
struct Decoding {
  int index = -1;
  CodecContextPtr decoder;
};

Result<Decoding> open_decoder(AVFormatContext& input, AVMediaType type, int threads) {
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

// One export from start to finish; the destination is written under a temporary name.
class Export {
 public:
  Export(const std::filesystem::path& source, const std::filesystem::path& temporary,
         const ExportOptions& options)
      : source_(source), temporary_(temporary), options_(options) {}

  Status run() {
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

  bool has_audio() const { return audio_.index >= 0; }
  FittedSize size() const { return size_; }

 private:
  Status open_source() {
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

  Status open_destination() {
    AVFormatContext* raw = nullptr;
    int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", temporary_.c_str());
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

    if ((ret = avio_open(&output_->pb, temporary_.c_str(), AVIO_FLAG_WRITE)) < 0) {
      return Status::failure(ffmpeg_error_text("Cannot create " + temporary_.string(), ret));
    }
    FfmpegOptions muxer_options;
    // The index goes before the media (a second pass at the end moves it there).
    muxer_options.set("movflags", "+faststart");
    if ((ret = avformat_write_header(output_.get(), muxer_options.address())) < 0) {
      return Status::failure(ffmpeg_error_text("Cannot write the export", ret));
    }
    return Status::success();
  }

  Status transcode() {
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
    if (ret != AVERROR_EOF)
      return Status::failure(ffmpeg_error_text("Cannot read the source", ret));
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

  // Sends a packet (nullptr at the end) and encodes every frame that comes out.
  Status decode(Decoding& decoding, AVPacket* packet, AVFrame& frame) {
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

  Status encode_picture(const AVFrame& frame) {
    std::int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = last_video_pts_ + 1;
    if (pts <= last_video_pts_) pts = last_video_pts_ + 1;
    last_video_pts_ = pts;
    return video_encoder_->encode(frame, pts, video_sink());
  }

  Status encode_sound(const AVFrame& frame) {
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

  PacketSink video_sink() {
    return [this](AVPacket& packet) {
      return write(packet, *video_out_, video_encoder_->context().time_base);
    };
  }
  PacketSink audio_sink() {
    return [this](AVPacket& packet) {
      return write(packet, *audio_out_, audio_encoder_->context().time_base);
    };
  }

  Status write(AVPacket& packet, AVStream& stream, AVRational time_base) {
    av_packet_rescale_ts(&packet, time_base, stream.time_base);
    packet.stream_index = stream.index;
    if (int ret = av_interleaved_write_frame(output_.get(), &packet); ret < 0) {
      return Status::failure(ffmpeg_error_text("Cannot write the export", ret));
    }
    return Status::success();
  }

  std::filesystem::path source_;
  std::filesystem::path temporary_;
  ExportOptions options_;
  InputFormatPtr input_;
  Decoding video_;
  Decoding audio_;
  OutputFormatPtr output_;
  std::unique_ptr<H264Encoder> video_encoder_;
  std::unique_ptr<AacEncoder> audio_encoder_;
  AVStream* video_out_ = nullptr;
  AVStream* audio_out_ = nullptr;
  FittedSize size_;
  std::int64_t last_video_pts_ = INT64_MIN;
  bool audio_started_ = false;
};

// Whether the export holds what it should: the fitted H.264 picture, AAC sound exactly when the
// source has sound, the index first, and the source's length.
Status verify(const std::filesystem::path& exported, const MediaInfo& source,
              const FittedSize& size) {
  auto info = MediaProbe::probe(exported);
  if (!info) return Status::failure("The export cannot be read back: " + info.error);
  if (!info->video || info->video->codec != "h264" || info->video->width != size.width ||
      info->video->height != size.height) {
    return Status::failure("The export has not the expected picture");
  }
  if (source.audio.has_value() != info->audio.has_value() ||
      (info->audio && info->audio->codec != "aac")) {
    return Status::failure("The export has not the expected sound");
  }
  if (!info->index_before_media) return Status::failure("The export's index is not at its start");
  const double frame =
      source.video && source.video->frame_rate > 0 ? 1.0 / source.video->frame_rate : 1.0 / 30;
  // AAC works in frames of 1024 samples, so the sound may end up to one such frame later.
  const double tolerance = frame + 0.025;
  if (std::abs(info->duration - source.duration) > tolerance) {
    return Status::failure("The export lasts " + std::to_string(info->duration) + " s instead of " +
                           std::to_string(source.duration) + " s");
  }
  return Status::success();
}

}  // namespace

FittedSize MovieExporter::fitted_size(int width, int height, int max_width, int max_height) {
  if (width <= 0 || height <= 0) return {};
  const double scale = std::min(
      {1.0, static_cast<double>(max_width) / width, static_cast<double>(max_height) / height});
  auto even = [](double value) {
    return std::max(2, static_cast<int>(std::floor(value + 1e-9)) & ~1);
  };
  return {even(width * scale), even(height * scale)};
}

Status MovieExporter::export_movie(const std::filesystem::path& source,
                                   const std::filesystem::path& destination,
                                   const ExportOptions& options) {
  route_ffmpeg_log();
  auto source_info = MediaProbe::probe(source);
  if (!source_info) return Status::failure(source_info.error);
  std::filesystem::path temporary = destination;
  temporary += ".part";
  std::error_code ignored;
  Status status = Status::success();
  FittedSize size;
  auto run = [&] {
    Export exporting(source, temporary, options);
    status = exporting.run();
    size = exporting.size();
  };  // closes every file before the result is checked
  if (options.yields_to_capture) {
    // A thread of its own, so that the lower priority (which the codecs' threads inherit) is
    // never taken back from a worker that goes on to other work: raising it needs privileges.
    std::thread worker([&] {
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kYieldingNiceness);
      run();
    });
    worker.join();
  } else {
    run();
  }
  if (status) status = verify(temporary, *source_info, size);
  if (!status) {
    std::filesystem::remove(temporary, ignored);
    return status;
  }
  std::error_code error;
  std::filesystem::rename(temporary, destination, error);
  if (error) {
    std::filesystem::remove(temporary, ignored);
    return Status::failure("Cannot move the export into place: " + error.message());
  }
  return Status::success();
}

}  // namespace platform::media
