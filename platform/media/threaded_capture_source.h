#pragma once

#include <atomic>
#include <thread>

#include "platform/media/capture_source.h"
#include "platform/media/ffmpeg_handles.h"

namespace platform::media {

// A capture source that reads its device on a thread of its own until stopped. Subclasses call
// stop() in their destructor, before their own members go.
class ThreadedCaptureSource : public CaptureSource {
 public:
  void start(SampleSink& sink) final;
  void stop() final;

 protected:
  virtual void run(SampleSink& sink) = 0;
  bool stopping() const { return stopping_; }
  // For FFmpeg's blocking reads: breaks them off once stop() is asked.
  AVIOInterruptCB interrupt_callback() { return {interrupt_when_stopping, &stopping_}; }

 private:
  static int interrupt_when_stopping(void* flag);

  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace platform::media
