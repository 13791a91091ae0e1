/*
 * Runs one chunk's compression as a chain of attempts on the compressor's own queue. Each attempt
 * checks the source, takes the application-wide export slot, exports, and then either records the
 * compressed path and deletes the source or moves on to the next attempt. After a success or the
 * last failure the delegate hears once, and the compressor drops its chunk and delegate.
 */
#include "app/lib/video_compressor.h"

#include <cerrno>
#include <cstdio>

#include "app/lib/chunk_exporter.h"
#include "platform/core/log.h"
#include "platform/core/private_files.h"

namespace quorbly {

using platform::core::system_log;
using platform::core::trace;

std::shared_ptr<VideoCompressor> VideoCompressor::make(
    std::shared_ptr<VideoChunk> chunk, std::string output_folder,
    std::shared_ptr<VideoCompressorDelegate> delegate, std::shared_ptr<ChunkExporter> exporter) {
  return std::make_shared<VideoCompressor>(std::move(chunk), std::move(output_folder),
                                           std::move(delegate), std::move(exporter));
}

VideoCompressor::VideoCompressor(std::shared_ptr<VideoChunk> chunk, std::string output_folder,
                                 std::shared_ptr<VideoCompressorDelegate> delegate,
                                 std::shared_ptr<ChunkExporter> exporter)
    : video_chunk_(std::move(chunk)),
      output_folder_(std::move(output_folder)),
      delegate_(std::move(delegate)),
      exporter_(std::move(exporter)),
      chunk_number_(video_chunk_->chunk_number()) {}

// A function-local static with count 1, so every compressor in the process shares one slot and
// exports run one at a time.
platform::core::Semaphore& VideoCompressor::encoding_semaphore() {
  static platform::core::Semaphore semaphore(1);
  return semaphore;
}

std::string VideoCompressor::output_path() const {
  // Plain concatenation: the folder must end with a separator, e.g. "out/" and chunk 3 give
  // "out/3.mp4".
  return output_folder_ + std::to_string(chunk_number_) + ".mp4";
}

void VideoCompressor::encode(int attempt) {
  // The task holds the compressor: an export in flight must complete and report, from the
  // encoding queue, where no WeakPtr is checked.
  encoding_queue_.async([self = shared_from_this(), attempt] { self->run_attempt(attempt); });
}

void VideoCompressor::run_attempt(int attempt) {
  // Any failure is ignored: the export then fails and is retried.
  platform::core::make_private_folder(output_folder_);

  auto& exporter = *exporter_;
  const std::string source = video_chunk_->uncompressed_file_path();
  std::string error;
  // A source that cannot be opened is a failed attempt that never takes the export slot.
  if (!exporter.can_export(source, error)) {
    system_log(std::to_string(chunk_number_) + " - Failed to compressed video clip with error '" +
               error + "' - " + std::to_string(attempt) + ". attempt");
    encode_failed(attempt);
    return;
  }

  auto& slot = encoding_semaphore();
  slot.wait();
  trace(std::to_string(chunk_number_) + " - Encoding");
  const bool exported = exporter.export_chunk(source, output_path(), error);
  slot.signal();  // given back before anyone is told, so a retry or the next chunk can go

  if (exported) {
    video_chunk_->set_compressed_file_path(output_path());
    trace(std::to_string(chunk_number_) + " - Done encoding");
    // The recorded file is removed only after the export succeeded and the chunk points at the
    // compressed one.
    delete_file_on_main_queue(source);
    // Local copies keep the delegate and chunk alive through the call, since killmeself resets the
    // members right after.
    auto delegate = delegate_;
    auto chunk = video_chunk_;
    if (delegate) delegate->video_chunk_encoded(*this, chunk);
    killmeself();
    return;
  }
  system_log(std::to_string(chunk_number_) + " - Failed to compressed video clip with error '" +
             error + "' - " + std::to_string(attempt) + ". attempt");
  encode_failed(attempt);
}

void VideoCompressor::encode_failed(int attempt) {
  // Attempts are numbered from 0, so with kLastAttempt 6 a chunk gets 7 tries; a failure at
  // attempt 6 reports to the delegate instead of retrying.
  if (attempt < kLastAttempt) {
    trace("Trying to process #" + std::to_string(chunk_number_) + " again for " +
          std::to_string(attempt) + " time");
    encode(attempt + 1);
    return;
  }
  system_log("Totally failed to compress clip " + std::to_string(chunk_number_));
  auto delegate = delegate_;
  auto chunk = video_chunk_;
  if (delegate) delegate->video_chunk_encoding_failed(*this, chunk);
  killmeself();
}

void VideoCompressor::killmeself() {
  // Only the references are dropped; the compressor itself lives until the last task holding it
  // returns.
  video_chunk_.reset();
  delegate_.reset();
}

void delete_file_on_main_queue(const std::string& path) {
  platform::core::DispatchQueue::main().async([path] {
    // std::remove returns nonzero on failure, which is only logged.
    if (std::remove(path.c_str()) != 0) system_log("Failed to delete video clip " + path);
  });
}

}  // namespace quorbly
