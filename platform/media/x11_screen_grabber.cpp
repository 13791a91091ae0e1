#include "platform/media/x11_screen_grabber.h"

#include <algorithm>
#include <deque>

#include "platform/media/device_library.h"
#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/ffmpeg_options.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <libyuv/convert.h>

namespace platform::media {

namespace {

// How far behind the clock pictures may stay for two seconds on end before their slots are moved
// on. A start-up (page faults, the encoder coming up) can hold things up for a second; the device
// then catches up in a burst, and nothing should be skipped for that.
constexpr std::int64_t kMaxLagUs = 500000;
constexpr int kLagWindowSeconds = 2;

// Rows start on 64-byte boundaries, as FFmpeg's own pictures do.
constexpr int kRowAlignment = 64;

// Whether the device's pictures are converted to I420 as they are grabbed (see in_i420).
bool converts_to_i420(const AVCodecParameters& parameters) {
  const bool from_screen =
      parameters.format == AV_PIX_FMT_BGR0 || parameters.format == AV_PIX_FMT_BGRA;
  return from_screen && parameters.width % 2 == 0 && parameters.height % 2 == 0;
}

// The device's picture in I420, as the recording's encoder takes it (the same libyuv conversion
// the encoder would make), in a buffer of `pool`. The device hands out pictures in X shared memory
// segments from a pool that keeps as many as were ever waiting at once: a full-screen picture is
// 8 MB there and 3 MB in I420, and a dozen wait while the sound catches up and the encoder works.
FramePtr in_i420(const AVPacket& packet, const AVCodecParameters& parameters, AVBufferPool& pool) {
  FramePtr picture = make_frame();
  if (!picture) return nullptr;
  picture->buf[0] = av_buffer_pool_get(&pool);
  if (!picture->buf[0]) return nullptr;
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = parameters.width;
  picture->height = parameters.height;
  picture->color_range = AVCOL_RANGE_MPEG;
  if (av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data,
                           AV_PIX_FMT_YUV420P, parameters.width, parameters.height,
                           kRowAlignment) < 0 ||
      libyuv::ARGBToI420(packet.data, packet.size / parameters.height, picture->data[0],
                         picture->linesize[0], picture->data[1], picture->linesize[1],
                         picture->data[2], picture->linesize[2], parameters.width,
                         parameters.height) != 0) {
    return nullptr;
  }
  return picture;
}

// The device's picture as it came, in the device's memory.
FramePtr as_grabbed(const AVPacket& packet, const AVCodecParameters& parameters) {
  FramePtr picture = make_frame();
  if (!picture) return nullptr;
  picture->buf[0] = av_buffer_ref(packet.buf);
  if (!picture->buf[0]) return nullptr;
  picture->format = parameters.format;
  picture->width = parameters.width;
  picture->height = parameters.height;
  picture->data[0] = packet.data;
  picture->linesize[0] = packet.size / parameters.height;
  return picture;
}

Result<InputFormatPtr> open_device(const std::string& display, const FfmpegOptionsList& list,
                                   const AVIOInterruptCB* interrupt) {
  if (auto devices = DeviceLibrary::load(); !devices)
    return Result<InputFormatPtr>::failure(devices.error);
  const AVInputFormat* format = av_find_input_format("x11grab");
  if (!format) return Result<InputFormatPtr>::failure("Screen grabbing (x11grab) is not available");
  FfmpegOptions options;
  for (const auto& [key, value] : list)
    options.set(key.c_str(), value.c_str());
  InputFormatPtr device(avformat_alloc_context());
  if (!device) return Result<InputFormatPtr>::failure("Out of memory");
  if (interrupt) device->interrupt_callback = *interrupt;
  AVFormatContext* raw = device.release();
  // On failure FFmpeg frees the context itself.
  int ret = avformat_open_input(&raw, display.c_str(), format, options.address());
  device.reset(raw);
  if (ret < 0) {
    return Result<InputFormatPtr>::failure(
        ffmpeg_error_text("Cannot grab the screen " + display, ret));
  }
  if (device->nb_streams < 1 || device->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
      device->streams[0]->codecpar->height <= 0) {
    return Result<InputFormatPtr>::failure("The screen grabber gives no pictures");
  }
  return Result<InputFormatPtr>::success(std::move(device));
}

}  // namespace

Result<std::unique_ptr<X11ScreenGrabber>> X11ScreenGrabber::open(const Screen& screen,
                                                                 const PixelRect& area,
                                                                 const ScreenInput& input,
                                                                 Clock clock) {
  route_ffmpeg_log();
  using Failure = Result<std::unique_ptr<X11ScreenGrabber>>;
  if (area.width < 2 || area.height < 2) return Failure::failure("The area to grab is empty");
  FfmpegOptionsList options{
      {"framerate", std::to_string(input.frame_rate)},
      {"video_size", std::to_string(area.width) + "x" + std::to_string(area.height)},
      {"grab_x", std::to_string(area.x)},
      {"grab_y", std::to_string(area.y)},
      {"draw_mouse", input.captures_cursor ? "1" : "0"}};
  // Opened once here to find out at once whether the screen can be grabbed; the grabbing thread
  // opens its own, so that the device's frame clock starts when grabbing does.
  auto device = open_device(screen.display, options, nullptr);
  if (!device) return Failure::failure(device.error);
  return Failure::success(std::make_unique<X11ScreenGrabber>(
      Token{}, screen.display, std::move(options), input.frame_rate, std::move(clock)));
}

X11ScreenGrabber::X11ScreenGrabber(Token, std::string display, FfmpegOptionsList options,
                                   int frame_rate, Clock clock)
    : display_(std::move(display)),
      options_(std::move(options)),
      frame_rate_(frame_rate),
      clock_(std::move(clock)) {}

X11ScreenGrabber::~X11ScreenGrabber() {
  stop();
}

void X11ScreenGrabber::run(SampleSink& sink) {
  const AVIOInterruptCB interrupt = interrupt_callback();
  auto device = open_device(display_, options_, &interrupt);
  if (!device) {
    if (!stopping()) sink.source_failed(MediaType::video, device.error);
    return;
  }
  // The device's frame clock starts as it opens; its n-th picture is due n + 1 frames later.
  std::int64_t origin_us = clock_();
  const AVCodecParameters& parameters = *(*device)->streams[0]->codecpar;
  PacketPtr packet = make_packet();
  BufferPoolPtr i420_pool;
  if (converts_to_i420(parameters)) {
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, parameters.width,
                                               parameters.height, kRowAlignment);
    if (bytes > 0) i420_pool.reset(av_buffer_pool_init(static_cast<size_t>(bytes), nullptr));
  }
  std::int64_t count = 0;
  std::deque<std::int64_t> lateness;  // of the latest pictures against their slots
  while (!stopping()) {
    const int ret = av_read_frame(device->get(), packet.get());
    if (stopping()) break;
    if (ret == AVERROR(EAGAIN)) continue;
    if (ret < 0 || av_packet_make_refcounted(packet.get()) < 0) {
      sink.source_failed(MediaType::video, ffmpeg_error_text("Grabbing the screen failed", ret));
      return;
    }
    const std::int64_t now = clock_();
    ++count;
    // The device delivers one picture per slot of its grid, late ones in a burst as soon as it
    // can: the n-th picture belongs to the n-th slot. Only a device that stays behind for good
    // (grabbing and encoding take longer than a frame) has its slots moved on to the clock, and
    // the slots it passes over stay empty.
    std::int64_t time = origin_us + count * 1000000 / frame_rate_;
    const size_t window = static_cast<size_t>(frame_rate_) * kLagWindowSeconds;
    lateness.push_back(now - time);
    if (lateness.size() > window) lateness.pop_front();
    const std::int64_t least = *std::min_element(lateness.begin(), lateness.end());
    if (lateness.size() == window && least > kMaxLagUs) {
      const std::int64_t missed = least * frame_rate_ / 1000000;
      origin_us += missed * 1000000 / frame_rate_;
      time = origin_us + count * 1000000 / frame_rate_;
      lateness.clear();
      sink.pictures_missed(static_cast<int>(missed));
    }

    FramePtr picture =
        i420_pool ? in_i420(*packet, parameters, *i420_pool) : as_grabbed(*packet, parameters);
    av_packet_unref(packet.get());
    if (!picture) {
      sink.source_failed(MediaType::video, "Out of memory");
      return;
    }
    // Waiting for room holds the device back, which then catches up in a burst: nothing is lost
    // unless the encoder stays behind for good.
    sink.push_video({std::move(picture), time}, true);
  }
}

}  // namespace platform::media
