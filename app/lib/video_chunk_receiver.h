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
  // Writing failed in the middle of this chunk's file (a full disk): takes it as the recording's
  // final chunk, as far as it can be read, as after a kill, and answers true; answers false, taking
  // nothing, when the file holds no whole picture.
  virtual bool take_cut_chunk(std::shared_ptr<VideoChunk> chunk) = 0;
};

}  // namespace quorbly
