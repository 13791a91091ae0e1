#pragma once

#include <string>

#include "platform/media/capture_settings.h"
#include "platform/media/captured_media.h"

namespace platform::media {

// Where capture sources deliver, from their own threads.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // With `wait_for_room` the source waits while the queue of pictures is full; otherwise the
  // picture is dropped then (false). Either way nothing waits once the session stops.
  virtual bool push_video(VideoFrame frame, bool wait_for_room) = 0;
  virtual void push_audio(AudioBuffer buffer) = 0;
  // A real-time source could not keep up and left out this many pictures.
  virtual void pictures_missed(int count) = 0;
  // The source stopped delivering because of an error.
  virtual void source_failed(MediaType type, const std::string& error) = 0;
};

}  // namespace platform::media
