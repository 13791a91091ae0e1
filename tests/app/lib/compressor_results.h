/*
 * Tallies in atomic counters how many of a compressor's chunks encoded and how many failed, so a
 * test can poll their sum until one outcome arrives.
 */
#pragma once

#include <atomic>
#include <memory>

#include "app/lib/video_compressor.h"

namespace quorbly::test_support {

// Counts how a compressor's chunks ended.
struct CompressorResults : VideoCompressorDelegate {
  std::atomic<int> encoded{0};
  std::atomic<int> failed{0};
  void video_chunk_encoded(VideoCompressor&, const std::shared_ptr<VideoChunk>&) override {
    ++encoded;
  }
  void video_chunk_encoding_failed(VideoCompressor&, const std::shared_ptr<VideoChunk>&) override {
    ++failed;
  }
};

}  // namespace quorbly::test_support
