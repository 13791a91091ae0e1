#pragma once

#include <functional>
#include <optional>

#include "platform/media/capture_settings.h"
#include "platform/media/captured_media.h"
#include "platform/media/media_result.h"
#include "platform/media/sample_sink.h"

namespace platform::media {

// How the screen's source says that the desktop ended its stream (the user stopped sharing, the
// compositor or its portal went away): not a write error, and told to the user as such.
inline constexpr char kScreenSharingStopped[] = "The desktop stopped sharing the screen";
// How the screen's source says that the desktop's pictures cannot be read (memory the process
// cannot map or a layout it cannot read), followed by the particulars in brackets.
inline constexpr char kScreenUnreadable[] = "The screen's pictures cannot be read";

// A producer of samples (the screen, a microphone, or a test's synthetic pictures and sound),
// opened by a CaptureSourceFactory and running on a thread of its own once started.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  virtual MediaType type() const = 0;
  // How a sound source delivers its samples.
  virtual std::optional<AudioFormat> audio_format() const { return std::nullopt; }
  // Gets the source ready to deliver, which may take long (a desktop that asks the user first).
  // `done` runs before this returns, or later on the main queue; start() only after success.
  virtual void prepare(std::function<void(Status)> done) { done(Status::success()); }
  // Delivers to `sink` until stop(); the sink outlives the source's delivery.
  virtual void start(SampleSink& sink) = 0;
  // Returns once the source delivers no more.
  virtual void stop() = 0;
};

}  // namespace platform::media
