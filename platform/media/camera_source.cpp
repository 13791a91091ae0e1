/*
 * Reads a live video input through libavformat on a thread of its own, decodes its best video
 * stream and converts each picture to tightly packed RGBA for the frame handler. The atomic
 * stopping_ flag is shared by stop(), the read loop and FFmpeg's interrupt callback, so a blocked
 * read returns once stop() sets it and join() can finish. Errors reach on_error_ only while the
 * source is not stopping, and the thread ends after the first one.
 */
#include "platform/media/camera_source.h"

#include <cstring>

#include "platform/core/thread_top.h"
#include "platform/media/device_library.h"
#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/ffmpeg_log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace platform::media {

CameraSource::CameraSource(std::string format_name, std::string url)
    : format_name_(std::move(format_name)), url_(std::move(url)) {}

CameraSource::~CameraSource() {
  stop();
}

std::unique_ptr<CameraSource> CameraSource::video4linux(const std::string& device) {
  // An empty device name falls back to the first device node.
  return std::make_unique<CameraSource>("video4linux2", device.empty() ? "/dev/video0" : device);
}

void CameraSource::start(FrameHandler on_frame, ErrorHandler on_error) {
  // Any running thread is joined before the handlers are replaced, so an old thread never calls
  // the new handlers.
  stop();
  on_frame_ = std::move(on_frame);
  on_error_ = std::move(on_error);
  // stop() left the flag true, so it is cleared before the thread starts.
  stopping_ = false;
  thread_ = std::thread([this] { core::run_thread_top("camera", [this] { run(); }); });
}

void CameraSource::stop() {
  // The flag is set before joining, so that both the loop and any blocked read see it and the
  // thread can end.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void CameraSource::run() {
  route_ffmpeg_log();
  auto fail = [this](const std::string& text) {
    // A failure that comes from stopping is not reported.
    if (!stopping_ && on_error_) on_error_(text);
  };
  if (auto devices = DeviceLibrary::load(); !devices) return fail(devices.error);
  const AVInputFormat* format = av_find_input_format(format_name_.c_str());
  if (!format) return fail("No FFmpeg input " + format_name_);

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return fail("Out of memory");
  // A blocking read gives up as soon as the source is stopped.
  raw->interrupt_callback.callback = [](void* opaque) -> int {
    return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0;
  };
  // The flag lives as long as this object, and the thread that reads it is joined before the
  // object is destroyed.
  raw->interrupt_callback.opaque = &stopping_;
  int ret = avformat_open_input(&raw, url_.c_str(), format, nullptr);
  if (ret < 0) return fail(ffmpeg_error_text("Cannot open the camera " + url_, ret));
  // From here on `input` owns the context; when avformat_open_input fails, it frees the context
  // itself.
  InputFormatPtr input(raw);
  ret = avformat_find_stream_info(input.get(), nullptr);
  if (ret < 0) return fail(ffmpeg_error_text("Cannot read the camera " + url_, ret));
  const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return fail("The camera " + url_ + " gives no picture");
  const AVCodecParameters* parameters = input->streams[stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) return fail("No decoder for the camera " + url_);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return fail("Cannot decode the camera " + url_);
  }

  PacketPtr packet(av_packet_alloc());
  FramePtr frame = make_frame();
  ScaleContextPtr scale;
  while (!stopping_) {
    ret = av_read_frame(input.get(), packet.get());
    // A device with nothing ready yet is tried again, and the loop checks stopping_ each time
    // round.
    if (ret == AVERROR(EAGAIN)) continue;
    if (ret < 0) return fail(ffmpeg_error_text("The camera " + url_ + " stopped", ret));
    // Packets of other streams are released without being decoded.
    if (packet->stream_index == stream) ret = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    // This takes every frame the decoder has ready, which may be none or several per packet.
    while (!stopping_ && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      const int width = frame->width;
      const int height = frame->height;
      // Sizes of zero or past 16384 are skipped, which keeps width * 4 and the buffer size well
      // inside their types.
      if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        av_frame_unref(frame.get());
        continue;
      }
      // sws_getCachedContext keeps the same context while the size and format stay the same, and
      // replaces it when they change; release() hands it over so it is not freed twice.
      scale.reset(sws_getCachedContext(scale.release(), width, height,
                                       static_cast<AVPixelFormat>(frame->format), width, height,
                                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
      if (!scale) return fail("Cannot convert the camera's picture");
      CameraFrame picture;
      picture.width = width;
      picture.height = height;
      picture.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
      std::uint8_t* planes[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
      // Each row is width * 4 bytes with no padding, as CameraFrame requires.
      int strides[4] = {width * 4, 0, 0, 0};
      sws_scale(scale.get(), frame->data, frame->linesize, 0, height, planes, strides);
      av_frame_unref(frame.get());
      // The picture is moved to the handler, which runs on the camera thread.
      if (on_frame_) on_frame_(std::move(picture));
    }
  }
}

}  // namespace platform::media
