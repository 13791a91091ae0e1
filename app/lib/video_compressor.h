#pragma once

#include <memory>
#include <string>

#include "app/lib/chunk_exporter.h"
#include "app/models/video_chunk.h"
#include "platform/core/dispatch.h"
#include "platform/core/semaphore.h"

namespace quorbly {

class VideoCompressor;

// Hears how a chunk's compression ended, on the thread that ran the export.
class VideoCompressorDelegate {
 public:
  virtual ~VideoCompressorDelegate() = default;
  virtual void video_chunk_encoded(VideoCompressor& compressor,
                                   const std::shared_ptr<VideoChunk>& chunk) = 0;
  virtual void video_chunk_encoding_failed(VideoCompressor& compressor,
                                           const std::shared_ptr<VideoChunk>& chunk) = 0;
};

// Compresses one recorded chunk into "<number>.mp4" in the output folder: one export at a time in
// the whole application, up to 7 attempts, the recorded file deleted once the compressed one is
// complete. Keeps itself alive until it has reported.
class VideoCompressor : public std::enable_shared_from_this<VideoCompressor> {
 public:
  static constexpr int kLastAttempt = 6;

  static std::shared_ptr<VideoCompressor> make(std::shared_ptr<VideoChunk> chunk,
                                               std::string output_folder,
                                               std::shared_ptr<VideoCompressorDelegate> delegate,
                                               std::shared_ptr<ChunkExporter> exporter);
  void encode(int attempt = 0);

  std::string output_path() const;
  // The one export slot shared by every compressor.
  static platform::core::Semaphore& encoding_semaphore();

  VideoCompressor(std::shared_ptr<VideoChunk> chunk, std::string output_folder,
                  std::shared_ptr<VideoCompressorDelegate> delegate,
                  std::shared_ptr<ChunkExporter> exporter);

 private:
  void run_attempt(int attempt);
  void encode_failed(int attempt);
  void killmeself();

  std::shared_ptr<VideoChunk> video_chunk_;
  std::string output_folder_;
  std::shared_ptr<VideoCompressorDelegate> delegate_;
  std::shared_ptr<ChunkExporter> exporter_;
  int chunk_number_;
  platform::core::ConcurrentQueue encoding_queue_{"org.quorbly.encoding_queue"};
};

// Removes a file on the main queue; logs "Failed to delete video clip <path>" when it cannot.
void delete_file_on_main_queue(const std::string& path);

}  // namespace quorbly
