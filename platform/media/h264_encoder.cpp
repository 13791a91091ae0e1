#include "platform/media/h264_encoder.h"

#include <algorithm>
#include <cstdint>

#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/ffmpeg_options.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <libyuv/convert.h>
#include <libyuv/scale.h>

namespace platform::media {

Result<std::unique_ptr<H264Encoder>> H264Encoder::open(const H264Options& options) {
  route_ffmpeg_log();
  using Failure = Result<std::unique_ptr<H264Encoder>>;
  const int width = options.width & ~1;
  const int height = options.height & ~1;
  if (width < 2 || height < 2) return Failure::failure("The picture is too small to encode");
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return Failure::failure("The H.264 encoder (libx264) is not available");

  auto encoder = std::make_unique<H264Encoder>(Token{});
  encoder->context_.reset(avcodec_alloc_context3(codec));
  encoder->converted_ = make_frame();
  encoder->packet_ = make_packet();
  if (!encoder->context_ || !encoder->converted_ || !encoder->packet_) {
    return Failure::failure("Out of memory");
  }
  AVCodecContext& c = *encoder->context_;
  c.width = width;
  c.height = height;
  c.pix_fmt = AV_PIX_FMT_YUV420P;
  c.time_base = options.time_base;
  c.framerate = options.frame_rate;
  c.gop_size = options.max_key_frame_interval;
  c.max_b_frames = 0;
  c.thread_count = options.threads;
  c.color_range = AVCOL_RANGE_MPEG;
  if (options.bit_rate > 0) {
    // The average rate is also the ceiling: the buffer may not fill faster than it drains.
    c.bit_rate = options.bit_rate;
    c.rc_max_rate = options.bit_rate;
    c.rc_buffer_size = static_cast<int>(std::min<std::int64_t>(options.bit_rate, INT32_MAX));
  } else if (options.max_rate > 0) {
    c.rc_max_rate = options.max_rate;
    c.rc_buffer_size = static_cast<int>(std::min<std::int64_t>(options.max_rate * 2, INT32_MAX));
  }
  if (options.global_header) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  FfmpegOptions private_options;
  private_options.set("preset", options.preset.c_str());
  if (!options.tune.empty()) private_options.set("tune", options.tune.c_str());
  if (options.look_ahead >= 0)
    private_options.set("rc-lookahead", static_cast<long long>(options.look_ahead));
  if (options.bit_rate <= 0) private_options.set("crf", static_cast<long long>(options.crf));
  // A key frame asked for is an IDR picture, where a file may start.
  private_options.set("forced-idr", 1LL);
  if (int ret = avcodec_open2(&c, codec, private_options.address()); ret < 0) {
    return Failure::failure(ffmpeg_error_text("Cannot open the H.264 encoder", ret));
  }

  AVFrame& f = *encoder->converted_;
  f.format = c.pix_fmt;
  f.width = c.width;
  f.height = c.height;
  f.color_range = AVCOL_RANGE_MPEG;
  if (int ret = av_frame_get_buffer(&f, 0); ret < 0) {
    return Failure::failure(ffmpeg_error_text("Cannot allocate a picture", ret));
  }
  return Failure::success(std::move(encoder));
}

Status H264Encoder::encode(const AVFrame& picture, std::int64_t pts, const PacketSink& sink,
                           bool key_frame) {
  AVCodecContext& c = *context_;
  // The encoder may still hold the previous picture's buffer; write into a fresh one then.
  if (int ret = av_frame_make_writable(converted_.get()); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot allocate a picture", ret));
  }
  if (Status status = convert(picture); !status) return status;
  converted_->pts = pts;
  converted_->pict_type = key_frame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (int ret = avcodec_send_frame(&c, converted_.get()); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot encode the picture", ret));
  }
  return drain_packets(*context_, *packet_, sink, "the picture");
}

Status H264Encoder::convert(const AVFrame& picture) {
  const AVCodecContext& c = *context_;
  const bool same_size = picture.width == c.width && picture.height == c.height;
  // Screen pictures (B, G, R, X bytes, libyuv's "ARGB") at the encoder's size are the case of
  // every recording, 30 times a second: libyuv converts them in one pass, several times faster
  // than the general converter, with the same BT.601 limited-range colours.
  const bool from_screen = picture.format == AV_PIX_FMT_BGR0 || picture.format == AV_PIX_FMT_BGRA;
  if (same_size && from_screen) {
    AVFrame& out = *converted_;
    if (libyuv::ARGBToI420(picture.data[0], picture.linesize[0], out.data[0], out.linesize[0],
                           out.data[1], out.linesize[1], out.data[2], out.linesize[2], c.width,
                           c.height) != 0) {
      return Status::failure("Cannot convert the captured picture");
    }
    return Status::success();
  }
  if (from_screen) {
    // A screen picture to be scaled (the export made while recording): converted at its own size,
    // then scaled plane by plane, both in libyuv's fast paths, a few times faster than swscale
    // doing both at once from packed pixels.
    if (!screen_planes_ || screen_planes_->width != picture.width ||
        screen_planes_->height != picture.height) {
      screen_planes_ = make_frame();
      if (!screen_planes_) return Status::failure("Out of memory");
      screen_planes_->format = AV_PIX_FMT_YUV420P;
      screen_planes_->width = picture.width;
      screen_planes_->height = picture.height;
      if (av_frame_get_buffer(screen_planes_.get(), 0) < 0) {
        screen_planes_.reset();
        return Status::failure("Out of memory");
      }
    }
    AVFrame& planes = *screen_planes_;
    AVFrame& out = *converted_;
    if (libyuv::ARGBToI420(picture.data[0], picture.linesize[0], planes.data[0], planes.linesize[0],
                           planes.data[1], planes.linesize[1], planes.data[2], planes.linesize[2],
                           picture.width, picture.height) != 0 ||
        libyuv::I420Scale(planes.data[0], planes.linesize[0], planes.data[1], planes.linesize[1],
                          planes.data[2], planes.linesize[2], picture.width, picture.height,
                          out.data[0], out.linesize[0], out.data[1], out.linesize[1], out.data[2],
                          out.linesize[2], c.width, c.height, libyuv::kFilterBilinear) != 0) {
      return Status::failure("Cannot convert the captured picture");
    }
    return Status::success();
  }
  if (same_size && picture.format == c.pix_fmt) {
    // Already as the encoder takes it (the export made while recording queues such pictures).
    if (av_frame_copy(converted_.get(), &picture) < 0) {
      return Status::failure("Cannot convert the captured picture");
    }
    return Status::success();
  }
  // Anything else goes through swscale; at the same size only the colours are converted, and the
  // plainest converter is the fastest.
  scaler_.reset(sws_getCachedContext(scaler_.release(), picture.width, picture.height,
                                     static_cast<AVPixelFormat>(picture.format), c.width, c.height,
                                     c.pix_fmt, same_size ? SWS_POINT : SWS_BILINEAR, nullptr,
                                     nullptr, nullptr));
  if (!scaler_) return Status::failure("Cannot convert the captured picture");
  sws_scale(scaler_.get(), picture.data, picture.linesize, 0, picture.height, converted_->data,
            converted_->linesize);
  return Status::success();
}

Status H264Encoder::flush(const PacketSink& sink) {
  if (int ret = avcodec_send_frame(context_.get(), nullptr); ret < 0 && ret != AVERROR_EOF) {
    return Status::failure(ffmpeg_error_text("Cannot finish the video", ret));
  }
  return drain_packets(*context_, *packet_, sink, "the picture");
}

}  // namespace platform::media
