#pragma once

#include <memory>

#include "app/models/video_chunk.h"

namespace quorbly {

// Takes each finished chunk file of a recording for compression and upload: the recording's
// VideoChunksHandler. Called on the recorder's capture thread, once per chunk.
class VideoChunkReceiver {
 public:
  virtual ~VideoChunkReceiver() = default;
  virtual void new_chunk(std::shared_ptr<VideoChunk> chunk) = 0;
};

}  // namespace quorbly
