#include "platform/media/portal_screen_source.h"

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/thread_top.h"

namespace platform::media {

namespace {

// How far the grid may fall behind the clock (the encoder held it up) before its slots move on.
constexpr std::int64_t kMaxLagUs = 500000;
// The grid looks at the clock at least this often while it waits, to notice a stop.
constexpr std::chrono::milliseconds kLongestWait{20};
// Pictures that may wait for a slot: more would only show the screen later.
constexpr std::size_t kMostWaiting = 2;

}  // namespace

PortalScreenSource::PortalScreenSource(Options options, const Screen& screen, const PixelRect& area,
                                       int frame_rate, Clock clock)
    : options_(std::move(options)),
      fitter_(screen.pixels.width, screen.pixels.height,
              {area.x - screen.pixels.x, area.y - screen.pixels.y, area.width, area.height}),
      frame_rate_(frame_rate),
      clock_(std::move(clock)) {}

PortalScreenSource::~PortalScreenSource() {
  stop();
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
  cast_.cancel();
  if (preparing_.joinable()) preparing_.join();
  // Before the members its handlers use.
  stream_.reset();
}

void PortalScreenSource::prepare(std::function<void(Status)> done) {
  if (preparing_.joinable()) {
    done(Status::failure("The screen is being prepared already"));
    return;
  }
  preparing_ = std::thread([this, done = std::move(done)] {
    // An exception from the portal's or the stream's set-up is logged and answered as a failure:
    // the recording waiting for this answer reports it instead of waiting for good.
    Status status = Status::failure(PortalScreenCast::kFailed);
    core::run_thread_top("screen preparation", [this, &status] { status = open_stream(); });
    core::DispatchQueue::main().async([done, status] { done(status); });
  });
}

Status PortalScreenSource::open_stream() {
  PortalScreenCast::Options cast_options{options_.bus_address,
                                         options_.restore_token ? options_.restore_token() : ""};
  if (Status status = cast_.start(cast_options); !status) return status;
  if (!cast_.restore_token().empty() && options_.keep_restore_token) {
    options_.keep_restore_token(cast_.restore_token());
  }
  auto stream = PipeWireVideoStream::connect(
      cast_.take_pipewire_fd(), cast_.stream().node_id,
      {[this](const PipeWireVideoStream::Picture& picture) { take_picture(picture); },
       [this](const std::string& reason) { stream_ended(reason); }});
  if (!stream) {
    core::system_log(stream.error);
    return Status::failure(PortalScreenCast::kFailed);
  }
  stream_ = std::move(*stream);

  // Nothing is delivered before the screen's first real picture.
  std::unique_lock lock(mutex_);
  const bool settled = changed_.wait_for(lock, options_.first_picture_timeout,
                                         [&] { return !waiting_.empty() || ended_ || cancelled_; });
  if (cancelled_) return Status::failure(PortalScreenCast::kRefused);
  if (ended_ && waiting_.empty()) return Status::failure(*ended_ + ".");
  if (!settled) {
    core::system_log("The screen's stream showed no picture in time");
    return Status::failure(PortalScreenCast::kFailed);
  }
  return Status::success();
}

void PortalScreenSource::take_picture(const PipeWireVideoStream::Picture& picture) {
  FramePtr fitted =
      fitter_.fit(picture.data, picture.stride, picture.width, picture.height, picture.layout);
  if (!fitted) return;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() == kMostWaiting) waiting_.pop_front();
    waiting_.push_back(std::move(fitted));
  }
  changed_.notify_all();
}

void PortalScreenSource::stream_ended(const std::string& reason) {
  core::system_log("The screen's stream ended: " + reason);
  {
    std::lock_guard lock(mutex_);
    if (!ended_) ended_ = reason;
  }
  changed_.notify_all();
}

void PortalScreenSource::run(SampleSink& sink) {
  const std::int64_t origin_us = clock_();
  std::int64_t slot = 0;
  while (!stopping()) {
    const std::int64_t due = origin_us + slot * 1000000 / frame_rate_;
    FramePtr picture;
    {
      std::unique_lock lock(mutex_);
      while (!stopping() && !ended_ && clock_() < due) {
        const auto wait = std::min<std::chrono::microseconds>(
            std::chrono::microseconds(due - clock_()), kLongestWait);
        changed_.wait_for(lock, wait);
      }
      if (stopping()) return;
      if (ended_) {
        const std::string reason = *ended_;
        lock.unlock();
        sink.source_failed(MediaType::video, reason);
        return;
      }
      if (!waiting_.empty()) {
        latest_ = std::move(waiting_.front());
        waiting_.pop_front();
      }
      if (latest_) picture.reset(av_frame_clone(latest_.get()));
    }
    if (picture) sink.push_video({std::move(picture), due}, true);
    ++slot;
    // An encoder that stays behind for good has the grid moved on; the slots passed over stay
    // empty and are counted.
    const std::int64_t behind = clock_() - (origin_us + slot * 1000000 / frame_rate_);
    if (behind > kMaxLagUs) {
      const std::int64_t missed = behind * frame_rate_ / 1000000;
      slot += missed;
      sink.pictures_missed(static_cast<int>(missed));
    }
  }
}

}  // namespace platform::media
