/*
 * Runs the subclass's run() on a thread of its own; stop() raises the shared flag, which run() and
 * FFmpeg's interrupt callback poll, then joins.
 */
#include "platform/media/threaded_capture_source.h"
#include "platform/core/thread_top.h"

namespace platform::media {

void ThreadedCaptureSource::start(SampleSink& sink) {
  // A second start() before stop() does nothing.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread(
      [this, &sink] { core::run_thread_top("capture source", [this, &sink] { run(sink); }); });
}

void ThreadedCaptureSource::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

int ThreadedCaptureSource::interrupt_when_stopping(void* flag) {
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace platform::media
