#include "app/controllers/video_chunks_handler.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/lib/done_reporter.h"
#include "app/lib/screen_recorder.h"
#include "app/models/screencast.h"
#include "platform/core/dispatch.h"
#include "platform/core/heap_policy.h"
#include "platform/core/log.h"

namespace quorbly {

namespace fs = std::filesystem;
using platform::core::system_log;

std::shared_ptr<VideoChunksHandler> VideoChunksHandler::make(
    std::shared_ptr<Screencast> screencast, platform::core::WeakPtr<ChunkPipelineEvents> delegate,
    std::shared_ptr<ChunkExporter> exporter, std::shared_ptr<ChunkUploadClient> upload_client,
    std::shared_ptr<RecordingJournal> journal) {
  return std::make_shared<VideoChunksHandler>(std::move(screencast), std::move(delegate),
                                              std::move(exporter), std::move(upload_client),
                                              std::move(journal));
}

VideoChunksHandler::VideoChunksHandler(std::shared_ptr<Screencast> screencast,
                                       platform::core::WeakPtr<ChunkPipelineEvents> delegate,
                                       std::shared_ptr<ChunkExporter> exporter,
                                       std::shared_ptr<ChunkUploadClient> upload_client,
                                       std::shared_ptr<RecordingJournal> journal)
    : screencast_(std::move(screencast)),
      event_delegate_(std::move(delegate)),
      exporter_(std::move(exporter)),
      upload_client_(std::move(upload_client)),
      journal_(std::move(journal)) {
  screencast_->set_bytes_to_upload(0);
  screencast_->mark_uploading();
}

void VideoChunksHandler::new_chunk(std::shared_ptr<VideoChunk> chunk) {
  bool cut;
  {
    std::lock_guard lock(mutex_);
    video_chunks_.push_back(chunk);
    if (chunk->is_final_chunk()) total_chunks_ = chunk->chunk_number();
    highest_chunk_ = std::max(highest_chunk_, chunk->chunk_number());
    cut = cut_chunk_ == chunk->chunk_number();
  }
  // A later chunk is here: the kept ones can no longer be the last. A cut chunk is not sure to be
  // sent until it is compressed.
  if (!cut) release_kept_files();
  if (journal_) {
    journal_->chunk_recorded(chunk->chunk_number(), chunk->is_final_chunk());
    if (chunk->is_compressed()) journal_->chunk_compressed(chunk->chunk_number());
  }
  if (!chunk->is_compressed()) {
    add_estimated_file_size(*chunk);
    VideoCompressor::make(chunk, screencast_->compressed_chunks_folder(), shared_from_this(),
                          exporter_)
        ->encode();
  } else if (!chunk->is_uploaded()) {
    upload(chunk);
  }
}

bool VideoChunksHandler::take_cut_chunk(std::shared_ptr<VideoChunk> chunk) {
  std::string error;
  if (!exporter_->can_export(chunk->uncompressed_file_path(), error)) {
    system_log("The chunk " + std::to_string(chunk->chunk_number()) +
               " that writing stopped in cannot be read and is dropped: " + error);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    cut_chunk_ = chunk->chunk_number();
  }
  new_chunk(std::move(chunk));
  return true;
}

void VideoChunksHandler::release_kept_files() {
  std::vector<std::string> no_longer_needed;
  {
    std::lock_guard lock(mutex_);
    for (const auto& earlier : video_chunks_) {
      if (earlier->chunk_number() < highest_chunk_ && kept_files_.erase(earlier->chunk_number())) {
        no_longer_needed.push_back(earlier->compressed_file_path());
      }
    }
  }
  for (const auto& path : no_longer_needed)
    delete_file_on_main_queue(path);
}

void VideoChunksHandler::add_estimated_file_size(const VideoChunk& chunk) {
  std::lock_guard lock(mutex_);
  if (!last_chunk_size_) last_chunk_size_ = kFirstEstimate;
  const std::int64_t estimate = *last_chunk_size_;
  screencast_->change_bytes_to_upload(
      [estimate](auto& total) { total = total.value_or(0) + estimate; });
  estimated_sizes_added_[chunk.chunk_number()] = estimate;
}

void VideoChunksHandler::video_chunk_encoded(VideoCompressor&,
                                             const std::shared_ptr<VideoChunk>& chunk) {
  if (journal_) journal_->chunk_compressed(chunk->chunk_number());
  if (is_cut_chunk(*chunk)) {
    {
      std::lock_guard lock(mutex_);
      cut_chunk_compressed_ = true;
    }
    release_kept_files();
  }
  upload(chunk);
}

bool VideoChunksHandler::is_cut_chunk(const VideoChunk& chunk) const {
  std::lock_guard lock(mutex_);
  return cut_chunk_ == chunk.chunk_number();
}

void VideoChunksHandler::upload(const std::shared_ptr<VideoChunk>& chunk) {
  // A crashed screencast stays crashed: a later chunk's upload does not make it look healthy.
  if (!screencast_->is_crashed()) screencast_->mark_uploading();
  auto uploader = VideoUploader::make(chunk, shared_from_this(), upload_client_);
  {
    // The estimate is replaced by the real size in one step, so observers never see both.
    std::lock_guard lock(mutex_);
    const std::int64_t real_size = static_cast<std::int64_t>(chunk->compressed_size().value_or(0));
    last_chunk_size_ = real_size;
    std::int64_t estimate = 0;
    if (auto it = estimated_sizes_added_.find(chunk->chunk_number());
        it != estimated_sizes_added_.end()) {
      estimate = it->second;
    }
    screencast_->change_bytes_to_upload(
        [&](auto& total) { total = total.value_or(0) + real_size - estimate; });
  }
  start_upload(chunk);
}

void VideoChunksHandler::start_upload(const std::shared_ptr<VideoChunk>& chunk) {
  auto uploader = VideoUploader::make(chunk, shared_from_this(), upload_client_);
  {
    // Noted before the upload client reads the flag: a recording cut short in between sends the
    // chunk once more than needed, never once too few.
    std::lock_guard lock(mutex_);
    sent_as_final_[chunk->chunk_number()] = chunk->is_final_chunk();
  }
  uploader->upload();
}

void VideoChunksHandler::send_again_as_final(const std::shared_ptr<VideoChunk>& chunk) {
  system_log("Sending " + chunk->to_s() + " again as the final chunk");
  // Its bytes are counted again as they go.
  take_back_uploaded_bytes(static_cast<std::int64_t>(chunk->compressed_size().value_or(0)));
  start_upload(chunk);
}

void VideoChunksHandler::uploaded_bytes(std::int64_t bytes) {
  screencast_->change_uploaded_bytes([bytes](auto& sent) { sent = sent.value_or(0) + bytes; });
}

void VideoChunksHandler::take_back_uploaded_bytes(std::int64_t bytes) {
  screencast_->change_uploaded_bytes([bytes](auto& sent) { sent = sent.value_or(0) - bytes; });
}

void VideoChunksHandler::video_uploaded(VideoUploader&, const std::shared_ptr<VideoChunk>& chunk) {
  const int number = chunk->chunk_number();
  bool went_as_final = false;
  bool keep_file = false;
  {
    std::lock_guard lock(mutex_);
    went_as_final = sent_as_final_[number];
    if (chunk->is_final_chunk() && went_as_final) final_sends_pending_.erase(number);
    // It may yet turn out to be the last one, if the recording is cut short before the next (or
    // the chunk cut off when writing failed cannot be compressed).
    const bool cut_unsure = cut_chunk_ && !cut_chunk_compressed_;
    keep_file = !chunk->is_final_chunk() && number >= highest_chunk_ - (cut_unsure ? 1 : 0);
    if (keep_file) kept_files_.insert(number);
  }
  if (chunk->is_final_chunk() && !went_as_final) {
    // It became the last one while it was on its way.
    send_again_as_final(chunk);
    return;
  }
  chunk->mark_uploaded();
  // Noted before the file goes: a kill in between leaves a file that is removed at the end, never
  // a chunk that is sent again for nothing or missed.
  if (journal_) journal_->chunk_uploaded(number, went_as_final);
  if (!keep_file) delete_file_on_main_queue(chunk->compressed_file_path());
  // The chunk's capture, export and upload buffers are all freed by now.
  platform::core::HeapPolicy::release_free_memory();
  finish_if_complete();
}

void VideoChunksHandler::recording_done(std::shared_ptr<RecordingClient> web_service) {
  DoneReporter::make(
      screencast_, std::move(web_service), upload_client_,
      [self = shared_from_this()](DoneReportOutcome outcome) { self->done_reported(outcome); })
      ->report();
}

void VideoChunksHandler::recording_cut_short(int whole_chunks) {
  std::shared_ptr<VideoChunk> to_send_again;
  {
    std::lock_guard lock(mutex_);
    // The cut chunk may have been dropped before the recording was known to end with it.
    if (dropped_cut_chunk_ == whole_chunks) --whole_chunks;
    total_chunks_ = whole_chunks;
    // The last whole chunk goes as the final one; if it has gone already, it goes again.
    for (const auto& chunk : video_chunks_) {
      if (chunk->chunk_number() != whole_chunks) continue;
      chunk->set_final_chunk(true);
      if (chunk->is_uploaded() && !sent_as_final_[whole_chunks]) {
        final_sends_pending_.insert(whole_chunks);
        kept_files_.erase(whole_chunks);
        to_send_again = chunk;
      }
    }
  }
  if (journal_) journal_->chunk_recorded(whole_chunks, true);
  if (to_send_again) {
    send_again_as_final(to_send_again);
    return;
  }
  finish_if_complete();
}

void VideoChunksHandler::recording_discarded() {
  if (journal_) journal_->discard();
}

void VideoChunksHandler::recording_never_started() {
  if (journal_) journal_->remove_local_files();
}

void VideoChunksHandler::done_reported(DoneReportOutcome outcome) {
  if (outcome == DoneReportOutcome::gone) {
    // Deleted on the service: there is nothing left to finish it for.
    if (journal_) journal_->remove_local_files();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    done_acknowledged_ = true;
  }
  if (journal_) journal_->done_reported();
  finish_if_complete();
}

void VideoChunksHandler::finish_if_complete() {
  {
    std::lock_guard lock(mutex_);
    if (!done_acknowledged_) return;
  }
  if (!completed_uploading() || screencast_->is_crashed()) return;
  screencast_->mark_uploaded();
  platform::core::HeapPolicy::release_free_memory();
  // The service has it all: the local files have done their work. After the deletions of the
  // uploaded chunks, which are queued on the main queue as well.
  if (journal_) {
    platform::core::DispatchQueue::main().async(
        [journal = journal_] { journal->remove_local_files(); });
  }
}

bool VideoChunksHandler::completed_uploading() const {
  std::lock_guard lock(mutex_);
  if (!total_chunks_ || *total_chunks_ <= 0) return false;
  if (static_cast<int>(video_chunks_.size()) != *total_chunks_) return false;
  if (!final_sends_pending_.empty()) return false;
  for (const auto& chunk : video_chunks_) {
    if (!chunk->is_uploaded()) return false;
  }
  return true;
}

void VideoChunksHandler::video_chunk_encoding_failed(VideoCompressor&,
                                                     const std::shared_ptr<VideoChunk>& chunk) {
  if (is_cut_chunk(*chunk)) {
    if (no_room_to_compress(*chunk)) {
      compress_again_later(chunk);
    } else {
      drop_cut_chunk(chunk);
    }
    return;
  }
  system_log("Failed to process video " + chunk->to_s());
  screencast_->mark_crashed();
  report(&ChunkPipelineEvents::video_chunk_encoding_crashed);
}

void VideoChunksHandler::video_upload_failed(VideoUploader&,
                                             const std::shared_ptr<VideoChunk>& chunk) {
  system_log("Failed to upload video " + chunk->to_s());
  screencast_->mark_crashed();
  report(&ChunkPipelineEvents::video_chunk_upload_failed);
}

bool VideoChunksHandler::no_room_to_compress(const VideoChunk& chunk) const {
  std::error_code error;
  const std::uintmax_t recorded = fs::file_size(chunk.uncompressed_file_path(), error);
  if (error) return false;
  const fs::space_info space = fs::space(chunk.uncompressed_file_path(), error);
  // An export is smaller than its recording: with that much room it failed for another reason.
  return !error && space.available < recorded;
}

void VideoChunksHandler::compress_again_later(const std::shared_ptr<VideoChunk>& chunk) {
  int attempt;
  {
    std::lock_guard lock(mutex_);
    attempt = ++cut_chunk_waits_for_room_;
  }
  const std::chrono::seconds delay = VideoUploader::upload_delay(attempt + 1);
  system_log("No room on the disk to process " + chunk->to_s() + ": trying again after " +
             std::to_string(delay.count()) + " seconds");
  // A full disk delays the end of the recording, it does not lose it.
  platform::core::on_main_queue([self = shared_from_this(), chunk, delay] {
    platform::core::after(delay, [self, chunk] {
      VideoCompressor::make(chunk, self->screencast_->compressed_chunks_folder(), self,
                            self->exporter_)
          ->encode();
    });
  });
}

void VideoChunksHandler::drop_cut_chunk(const std::shared_ptr<VideoChunk>& chunk) {
  const int number = chunk->chunk_number();
  system_log("Failed to process video " + chunk->to_s() +
             ", cut off when writing failed: the recording ends with the chunk before it");
  {
    std::lock_guard lock(mutex_);
    video_chunks_.erase(std::remove(video_chunks_.begin(), video_chunks_.end(), chunk),
                        video_chunks_.end());
    if (auto it = estimated_sizes_added_.find(number); it != estimated_sizes_added_.end()) {
      const std::int64_t estimate = it->second;
      screencast_->change_bytes_to_upload(
          [estimate](auto& total) { total = total.value_or(0) - estimate; });
      estimated_sizes_added_.erase(it);
    }
    highest_chunk_ = number - 1;
    cut_chunk_.reset();
    dropped_cut_chunk_ = number;
  }
  screencast_->set_duration((number - 1) * ScreenRecorder::rotates_every_seconds);
  recording_cut_short(number);
}

void VideoChunksHandler::report(void (ChunkPipelineEvents::*event)(VideoChunksHandler&)) {
  // Compression failures come on the export thread: the delegate is checked on the main thread.
  // The handler stays until it has made its report.
  platform::core::on_main_queue([self = shared_from_this(), event] {
    if (ChunkPipelineEvents* delegate = self->event_delegate_.get()) (delegate->*event)(*self);
  });
}

}  // namespace quorbly
