#include "platform/media/x11_screen_grabber.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/media/x11_screen_image.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <libyuv/convert.h>

namespace platform::media {

namespace {

// How far behind the clock pictures may stay for two seconds on end before their slots are moved
// on. A start-up (page faults, the encoder coming up) can hold things up for a second; the grab
// then catches up in a burst, and nothing should be skipped for that.
constexpr std::int64_t kMaxLagUs = 500000;
constexpr int kLagWindowSeconds = 2;

// Rows start on 64-byte boundaries, as FFmpeg's own pictures do.
constexpr int kRowAlignment = 64;

// The longest single wait, so that a slow frame rate still hears stop() soon.
constexpr std::int64_t kLongestWaitUs = 100000;

// The screen as it is now, in I420 as the recording's encoder takes it (the same libyuv conversion
// the encoder would make), in a buffer of `pool`: each band read is converted as it comes. In
// I420 a full-screen picture is 3 MB instead of 8 MB as read, and a few wait while the sound
// catches up and the encoder works.
Result<FramePtr> grab_in_i420(X11ScreenImage& image, AVBufferPool& pool) {
  const PixelRect& area = image.area();
  FramePtr picture = make_frame();
  if (!picture) return Result<FramePtr>::failure("Out of memory");
  picture->buf[0] = av_buffer_pool_get(&pool);
  if (!picture->buf[0]) return Result<FramePtr>::failure("Out of memory");
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = area.width;
  picture->height = area.height;
  picture->color_range = AVCOL_RANGE_MPEG;
  if (av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data,
                           AV_PIX_FMT_YUV420P, area.width, area.height, kRowAlignment) < 0) {
    return Result<FramePtr>::failure("Out of memory");
  }
  AVFrame& f = *picture;
  Status grabbed = image.grab([&f, &area](const X11ScreenImage::Band& band) {
    const int chroma_row = band.first_row / 2;
    libyuv::ARGBToI420(band.pixels, band.stride, f.data[0] + band.first_row * f.linesize[0],
                       f.linesize[0], f.data[1] + chroma_row * f.linesize[1], f.linesize[1],
                       f.data[2] + chroma_row * f.linesize[2], f.linesize[2], area.width,
                       band.rows);
  });
  if (!grabbed) return Result<FramePtr>::failure(grabbed.error);
  return Result<FramePtr>::success(std::move(picture));
}

// The screen as it is now, as read (BGR0): the encoder converts it itself, trimming an odd side.
Result<FramePtr> grab_as_read(X11ScreenImage& image) {
  const PixelRect& area = image.area();
  FramePtr picture = make_frame();
  if (!picture) return Result<FramePtr>::failure("Out of memory");
  const int stride = area.width * 4;
  picture->buf[0] = av_buffer_alloc(static_cast<std::size_t>(stride) * area.height);
  if (!picture->buf[0]) return Result<FramePtr>::failure("Out of memory");
  picture->format = AV_PIX_FMT_BGR0;
  picture->width = area.width;
  picture->height = area.height;
  picture->data[0] = picture->buf[0]->data;
  picture->linesize[0] = stride;
  std::uint8_t* rows = picture->data[0];
  Status grabbed = image.grab([rows, stride](const X11ScreenImage::Band& band) {
    for (int row = 0; row < band.rows; ++row) {
      std::memcpy(rows + static_cast<std::size_t>(band.first_row + row) * stride,
                  band.pixels + static_cast<std::size_t>(row) * band.stride, stride);
    }
  });
  if (!grabbed) return Result<FramePtr>::failure(grabbed.error);
  return Result<FramePtr>::success(std::move(picture));
}

}  // namespace

Result<std::unique_ptr<X11ScreenGrabber>> X11ScreenGrabber::open(const Screen& screen,
                                                                 const PixelRect& area,
                                                                 const ScreenInput& input,
                                                                 Clock clock) {
  using Failure = Result<std::unique_ptr<X11ScreenGrabber>>;
  if (area.width < 2 || area.height < 2) return Failure::failure("The area to grab is empty");
  if (input.frame_rate <= 0) return Failure::failure("The frame rate must be above zero");
  auto image = X11ScreenImage::open(screen.display, area, input.captures_cursor);
  if (!image) return Failure::failure(image.error);
  return Failure::success(std::make_unique<X11ScreenGrabber>(Token{}, std::move(*image),
                                                             input.frame_rate, std::move(clock)));
}

X11ScreenGrabber::X11ScreenGrabber(Token, std::unique_ptr<X11ScreenImage> image, int frame_rate,
                                   Clock clock)
    : image_(std::move(image)), frame_rate_(frame_rate), clock_(std::move(clock)) {}

X11ScreenGrabber::~X11ScreenGrabber() {
  stop();
}

bool X11ScreenGrabber::wait_until(std::int64_t time) {
  while (!stopping()) {
    const std::int64_t left = time - clock_();
    if (left <= 0) return true;
    std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                  std::chrono::microseconds(std::min(left, kLongestWaitUs)));
  }
  return false;
}

void X11ScreenGrabber::run(SampleSink& sink) {
  const PixelRect& area = image_->area();
  BufferPoolPtr i420_pool;
  if (area.width % 2 == 0 && area.height % 2 == 0) {
    const int bytes =
        av_image_get_buffer_size(AV_PIX_FMT_YUV420P, area.width, area.height, kRowAlignment);
    if (bytes > 0) i420_pool.reset(av_buffer_pool_init(static_cast<size_t>(bytes), nullptr));
    if (!i420_pool) {
      sink.source_failed(MediaType::video, "Out of memory");
      return;
    }
  }
  // The grid of slots starts now; the n-th picture is grabbed and stamped n frames later.
  std::int64_t origin_us = clock_();
  std::int64_t count = 0;
  std::deque<std::int64_t> lateness;  // of the latest pictures against their slots
  while (!stopping()) {
    ++count;
    if (!wait_until(origin_us + count * 1000000 / frame_rate_)) break;
    const std::int64_t grab_start = clock_();
    Result<FramePtr> picture =
        i420_pool ? grab_in_i420(*image_, *i420_pool) : grab_as_read(*image_);
    if (!picture) {
      sink.source_failed(MediaType::video, "Grabbing the screen failed: " + picture.error);
      return;
    }
    const std::int64_t now = clock_();
    // One grab per slot of the grid, late ones in a burst as soon as the grab can. Only a grab
    // that stays behind for good (grabbing and encoding take longer than a frame) has its slots
    // moved on to the clock, and the slots it passes over stay empty.
    const std::int64_t slot_time = origin_us + count * 1000000 / frame_rate_;
    const size_t window = static_cast<size_t>(frame_rate_) * kLagWindowSeconds;
    lateness.push_back(now - slot_time);
    if (lateness.size() > window) lateness.pop_front();
    const std::int64_t least = *std::min_element(lateness.begin(), lateness.end());
    if (lateness.size() == window && least > kMaxLagUs) {
      const std::int64_t missed = least * frame_rate_ / 1000000;
      origin_us += missed * 1000000 / frame_rate_;
      lateness.clear();
      sink.pictures_missed(static_cast<int>(missed));
    }

    // The picture shows the screen as read, band after band, while it was grabbed: it is stamped
    // then, not at its slot, so that it sits with the sound of that instant even when the grab
    // came late (a loaded machine, a large screen) or took long.
    const std::int64_t time = grab_start + (now - grab_start) / 2;
    // Waiting for room holds the grab back, which then catches up in a burst: nothing is lost
    // unless the encoder stays behind for good.
    sink.push_video({std::move(*picture), time}, true);
  }
}

}  // namespace platform::media
