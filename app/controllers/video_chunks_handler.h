#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "app/api/recording_client.h"
#include "app/lib/chunk_upload_client.h"
#include "app/lib/recording_journal.h"
#include "app/lib/video_chunk_receiver.h"
#include "app/lib/video_compressor.h"
#include "app/lib/video_uploader.h"
#include "app/models/video_chunk.h"
#include "platform/core/weak_ptr.h"

namespace quorbly {

class Screencast;
class VideoChunksHandler;

// Hears of chunks that could not be compressed or uploaded after their retries, on the main thread.
class ChunkPipelineEvents {
 public:
  virtual ~ChunkPipelineEvents() = default;
  virtual void video_chunk_encoding_crashed(VideoChunksHandler& handler) = 0;
  virtual void video_chunk_upload_failed(VideoChunksHandler& handler) = 0;
};

// Takes every finished chunk of one recording through compression and upload, keeps the
// screencast's byte counters and upload state current, deletes each compressed file once it is
// uploaded, and marks the screencast uploaded when its last chunk is up, sent as the final one.
// The service learns which chunk is the last only from that chunk's upload: so the file of the
// latest uploaded chunk is kept until a later chunk comes, in case the recording is cut short
// after it and the chunk must go again as the final one. Lives as long as any
// compressor or uploader works for it; the event delegate is held weakly and told on the main
// thread, and a report it is no longer there for is dropped.
class VideoChunksHandler : public VideoChunkReceiver,
                           public VideoCompressorDelegate,
                           public VideoUploaderDelegate,
                           public std::enable_shared_from_this<VideoChunksHandler> {
 public:
  static constexpr std::int64_t kFirstEstimate = 5000000;

  // Each step of each chunk is noted in `journal` (when there is one) before anything is deleted,
  // and the recording's local files go once the service has the screencast done.
  static std::shared_ptr<VideoChunksHandler> make(
      std::shared_ptr<Screencast> screencast, platform::core::WeakPtr<ChunkPipelineEvents> delegate,
      std::shared_ptr<ChunkExporter> exporter, std::shared_ptr<ChunkUploadClient> upload_client,
      std::shared_ptr<RecordingJournal> journal = nullptr);
  VideoChunksHandler(std::shared_ptr<Screencast> screencast,
                     platform::core::WeakPtr<ChunkPipelineEvents> delegate,
                     std::shared_ptr<ChunkExporter> exporter,
                     std::shared_ptr<ChunkUploadClient> upload_client,
                     std::shared_ptr<RecordingJournal> journal);

  // From the screen recorder, on the capture thread.
  void new_chunk(std::shared_ptr<VideoChunk> chunk) override;
  // Readable as far as its last whole fragment: the final chunk. Should it fail to compress, it
  // is compressed again later while the disk has no room for it; otherwise the recording ends with
  // the whole chunks before it instead of crashing.
  bool take_cut_chunk(std::shared_ptr<VideoChunk> chunk) override;
  // The recording is over: tells the web service it is done, again until the service has taken
  // it. The screencast counts as uploaded only once every chunk is up and the service has taken
  // the report; until then its row shows it still finishing. Main thread.
  void recording_done(std::shared_ptr<RecordingClient> web_service);
  // Writing failed after `whole_chunks` chunks: they are the whole recording.
  void recording_cut_short(int whole_chunks);
  // The recording was thrown away before any chunk: nothing is to be taken up after a restart.
  void recording_discarded();
  // The recording never started: no chunk was ever written, and its journal and folders go.
  void recording_never_started();
  const std::shared_ptr<Screencast>& screencast() const { return screencast_; }

  // VideoCompressorDelegate
  void video_chunk_encoded(VideoCompressor& compressor,
                           const std::shared_ptr<VideoChunk>& chunk) override;
  void video_chunk_encoding_failed(VideoCompressor& compressor,
                                   const std::shared_ptr<VideoChunk>& chunk) override;
  // VideoUploaderDelegate
  void uploaded_bytes(std::int64_t bytes) override;
  void take_back_uploaded_bytes(std::int64_t bytes) override;
  void video_uploaded(VideoUploader& uploader, const std::shared_ptr<VideoChunk>& chunk) override;
  void video_upload_failed(VideoUploader& uploader,
                           const std::shared_ptr<VideoChunk>& chunk) override;

 private:
  void add_estimated_file_size(const VideoChunk& chunk);
  // Deletes the compressed files kept for chunks below the highest one: they are not the last.
  void release_kept_files();
  bool is_cut_chunk(const VideoChunk& chunk) const;
  // The disk holding the cut chunk has less room than the chunk itself: its export could not be
  // written, and is tried again later, until there is room.
  bool no_room_to_compress(const VideoChunk& chunk) const;
  void compress_again_later(const std::shared_ptr<VideoChunk>& chunk);
  void drop_cut_chunk(const std::shared_ptr<VideoChunk>& chunk);
  void upload(const std::shared_ptr<VideoChunk>& chunk);
  // Sends a chunk, noting whether it goes as the final one.
  void start_upload(const std::shared_ptr<VideoChunk>& chunk);
  // A chunk that went before it was known to be the last goes again, as the final one.
  void send_again_as_final(const std::shared_ptr<VideoChunk>& chunk);
  bool completed_uploading() const;
  void done_reported(DoneReportOutcome outcome);
  // Marks the screencast uploaded once it is finished on the service.
  void finish_if_complete();
  // Tells the event delegate on the main thread, if it is still there.
  void report(void (ChunkPipelineEvents::*event)(VideoChunksHandler&));

  std::shared_ptr<Screencast> screencast_;
  platform::core::WeakPtr<ChunkPipelineEvents> event_delegate_;
  // One recording's chunks all go through the same exporter and upload client.
  std::shared_ptr<ChunkExporter> exporter_;
  std::shared_ptr<ChunkUploadClient> upload_client_;
  const std::shared_ptr<RecordingJournal> journal_;
  mutable std::mutex mutex_;  // serialises the fields below
  std::vector<std::shared_ptr<VideoChunk>> video_chunks_;
  std::optional<int> total_chunks_;
  std::optional<std::int64_t> last_chunk_size_;
  std::map<int, std::int64_t> estimated_sizes_added_;
  // Whether each chunk's latest upload went as the final chunk (read when it started).
  std::map<int, bool> sent_as_final_;
  // Uploaded chunks that must go again as the final one before the screencast is complete.
  std::set<int> final_sends_pending_;
  // Uploaded chunks whose compressed files stay until a later chunk is handed over.
  std::set<int> kept_files_;
  int highest_chunk_ = 0;
  std::optional<int> cut_chunk_;  // taken though writing stopped in it
  bool cut_chunk_compressed_ = false;
  int cut_chunk_waits_for_room_ = 0;
  std::optional<int> dropped_cut_chunk_;  // the cut chunk, had it to be dropped
  bool done_acknowledged_ = false;
};

}  // namespace quorbly
