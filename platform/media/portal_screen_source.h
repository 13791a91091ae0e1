#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/media/ffmpeg_handles.h"
#include "platform/media/picture_fitter.h"
#include "platform/media/pipewire_video_stream.h"
#include "platform/media/portal_screen_cast.h"
#include "platform/media/screen.h"
#include "platform/media/threaded_capture_source.h"

namespace platform::media {

// The screen of a Wayland session: a monitor shared through the desktop portal, read from its
// PipeWire stream and cut to the area being recorded.
//
// Compositors send a picture only when the screen changed, so this source delivers pictures on a
// fixed grid of the frame rate, repeating the last one while nothing changes: a still screen
// gives as many pictures as a moving one. Pictures come at the compositor's own pace, not on the
// grid: two may come within one slot, so each waits its turn in a short queue and takes the next
// slot free, a slot late at most; only a compositor faster than the grid loses pictures.
//
// Threads: prepare() asks the portal on a thread of its own (the user may take a while to
// answer); PipeWire delivers pictures on its thread; the grid runs on the source's thread.
class PortalScreenSource final : public ThreadedCaptureSource {
 public:
  using Clock = std::function<std::int64_t()>;
  struct Options {
    std::string bus_address;  // empty: the session bus
    // The token of the last cast the portal may restore without asking, and where a new one goes.
    std::function<std::string()> restore_token;
    std::function<void(const std::string&)> keep_restore_token;
    // How long the stream may take to show its first picture once the portal granted it.
    std::chrono::milliseconds first_picture_timeout{10000};
  };

  // `area` is in the same pixels as `screen.pixels` and lies on that screen.
  PortalScreenSource(Options options, const Screen& screen, const PixelRect& area, int frame_rate,
                     Clock clock);
  ~PortalScreenSource() override;

  MediaType type() const override { return MediaType::video; }
  void prepare(std::function<void(Status)> done) override;

 private:
  void run(SampleSink& sink) override;
  // On the preparing thread: the portal's cast and its stream's first picture.
  Status open_stream();
  void take_picture(const PipeWireVideoStream::Picture& picture);
  void stream_ended(const std::string& reason);

  Options options_;
  PictureFitter fitter_;
  int frame_rate_;
  Clock clock_;
  PortalScreenCast cast_;
  std::thread preparing_;
  std::unique_ptr<PipeWireVideoStream> stream_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Pictures not yet given a slot, oldest first; then the one the last slot showed.
  std::deque<FramePtr> waiting_;
  FramePtr latest_;
  std::optional<std::string> ended_;
  bool cancelled_ = false;
};

}  // namespace platform::media
