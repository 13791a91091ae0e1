#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/api/recording_client.h"
#include "app/controllers/video_chunks_handler.h"
#include "app/lib/chunk_exporter.h"
#include "app/lib/chunk_upload_client.h"
#include "app/lib/recording_journal.h"
#include "platform/core/notification_center.h"
#include "platform/core/observable.h"
#include "platform/core/sequence_checker.h"
#include "platform/core/weak_ptr.h"

namespace quorbly {

class ScreencastsController;

// Takes up again, after sign-in, every recording of the signed-in user that an earlier run left
// unfinished (a crash, a kill, a shutdown while uploading): the chunks its journal does not have
// on the service are compressed when they need it and uploaded, the done report is sent, and
// its local files go once the service has it done. The list row of such a screencast shows it
// being finished. A chunk file cut off by the kill is taken as far as it can be read, or dropped
// with a log line. Main thread.
class UnfinishedRecordings : public ChunkPipelineEvents {
 public:
  struct Collaborators {
    std::shared_ptr<RecordingClient> web_service;
    std::shared_ptr<ChunkExporter> chunk_exporter;
    std::shared_ptr<ChunkUploadClient> chunk_upload_client;
    std::function<std::string()> user_id;  // the signed-in user's, empty when signed out
    // Taking up waits for the list of each sign-in, so that the listed screencasts show their
    // finishing; none: taken up at each sign-in.
    ScreencastsController* screencasts_controller = nullptr;
  };

  explicit UnfinishedRecordings(Collaborators collaborators);
  UnfinishedRecordings(const UnfinishedRecordings&) = delete;
  UnfinishedRecordings& operator=(const UnfinishedRecordings&) = delete;

  // Each unfinished recording of the signed-in user is taken up once in a run.
  void take_up();

  // ChunkPipelineEvents: a chunk that failed for good stays on disk for the next run.
  void video_chunk_encoding_crashed(VideoChunksHandler& handler) override;
  void video_chunk_upload_failed(VideoChunksHandler& handler) override;

 private:
  void finish(const std::shared_ptr<RecordingJournal>& journal);
  // The chunks to hand over: those already up, then the ones still to send, numbered from 1
  // without a gap, the last one final. Empty when nothing of the recording can be read.
  std::vector<std::shared_ptr<VideoChunk>> chunks_of(const RecordingJournal::Road& road,
                                                     const Screencast& screencast);
  // The listed screencast of that id, so that its row shows the finishing; else a new one.
  std::shared_ptr<Screencast> screencast_with_id(const std::string& id) const;

  const Collaborators collaborators_;
  std::set<std::string> taken_up_;
  platform::core::Observation refreshing_observation_;
  platform::core::NotificationObserver logged_in_observer_;
  platform::core::SequenceChecker sequence_checker_;
  platform::core::WeakPtrFactory<UnfinishedRecordings> weak_factory_{this};
};

}  // namespace quorbly
