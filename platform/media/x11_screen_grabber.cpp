#include "platform/media/x11_screen_grabber.h"

#include <string>

#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_options.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace platform::media {

namespace {

int interrupt_when_stopping(void* flag) {
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

Result<std::unique_ptr<X11ScreenGrabber>> X11ScreenGrabber::open(const Screen& screen,
                                                                 const PixelRect& area,
                                                                 const ScreenInput& input,
                                                                 Clock clock) {
  using Failure = Result<std::unique_ptr<X11ScreenGrabber>>;
  static const bool registered = (avdevice_register_all(), true);
  (void)registered;
  const AVInputFormat* format = av_find_input_format("x11grab");
  if (!format) return Failure::failure("Screen grabbing (x11grab) is not available");
  if (area.width < 2 || area.height < 2) return Failure::failure("The area to grab is empty");

  FfmpegOptions options;
  options.set("framerate", static_cast<long long>(input.frame_rate));
  const std::string size = std::to_string(area.width) + "x" + std::to_string(area.height);
  options.set("video_size", size.c_str());
  options.set("grab_x", static_cast<long long>(area.x));
  options.set("grab_y", static_cast<long long>(area.y));
  options.set("draw_mouse", input.captures_cursor ? 1LL : 0LL);
  AVFormatContext* raw = nullptr;
  int ret = avformat_open_input(&raw, screen.display.c_str(), format, options.address());
  InputFormatPtr device(raw);
  if (ret < 0) {
    return Failure::failure(ffmpeg_error_text("Cannot grab the screen " + screen.display, ret));
  }
  if (device->nb_streams < 1 || device->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    return Failure::failure("The screen grabber gives no pictures");
  }
  return Failure::success(
      std::make_unique<X11ScreenGrabber>(Token{}, std::move(device), input.frame_rate, clock));
}

X11ScreenGrabber::X11ScreenGrabber(Token, InputFormatPtr device, int frame_rate, Clock clock)
    : device_(std::move(device)), frame_rate_(frame_rate), clock_(std::move(clock)) {
  device_->interrupt_callback = {interrupt_when_stopping, &stopping_};
}

X11ScreenGrabber::~X11ScreenGrabber() { stop(); }

void X11ScreenGrabber::start(SampleSink& sink) {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this, &sink] { run(sink); });
}

void X11ScreenGrabber::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void X11ScreenGrabber::run(SampleSink& sink) {
  const AVCodecParameters& parameters = *device_->streams[0]->codecpar;
  PacketPtr packet = make_packet();
  std::int64_t start_us = 0;
  std::int64_t slot = -1;
  while (!stopping_) {
    const int ret = av_read_frame(device_.get(), packet.get());
    if (stopping_) break;
    if (ret == AVERROR(EAGAIN)) continue;
    if (ret < 0 || av_packet_make_refcounted(packet.get()) < 0 || parameters.height <= 0) {
      sink.source_failed(MediaType::video, ffmpeg_error_text("Grabbing the screen failed", ret));
      return;
    }
    const std::int64_t now = clock_();
    // The grabber sleeps until each slot of its grid is due, so the arrival time tells the slot.
    if (slot < 0) start_us = now;
    const std::int64_t due = (now - start_us) * frame_rate_ / 1000000;
    slot = std::max(slot + 1, due);

    FramePtr picture = make_frame();
    if (!picture) break;
    picture->format = parameters.format;
    picture->width = parameters.width;
    picture->height = parameters.height;
    picture->buf[0] = av_buffer_ref(packet->buf);
    picture->data[0] = packet->data;
    picture->linesize[0] = packet->size / parameters.height;
    av_packet_unref(packet.get());
    if (!picture->buf[0]) break;
    sink.push_video({std::move(picture), start_us + slot * 1000000 / frame_rate_}, false);
  }
}

}  // namespace platform::media
