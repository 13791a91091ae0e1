#pragma once

#include <string>

#include "platform/media/captured_media.h"
#include "platform/media/capture_settings.h"

namespace platform::media {

// Where capture sources deliver, from their own threads.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Real-time sources never wait: when the queue of pictures is full the picture is dropped
  // (false). Sources that make pictures faster than real time may wait for room instead.
  virtual bool push_video(VideoFrame frame, bool wait_for_room) = 0;
  virtual void push_audio(AudioBuffer buffer) = 0;
  // The source stopped delivering because of an error.
  virtual void source_failed(MediaType type, const std::string& error) = 0;
};

}  // namespace platform::media
