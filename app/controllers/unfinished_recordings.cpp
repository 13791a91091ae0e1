/*
 * Finds the signed-in user's recordings whose journals say they are unfinished and hands each to a
 * new VideoChunksHandler, which compresses, uploads and reports them done. Taking up starts when
 * the screencast list ends a refresh or, with no list, at each sign-in, and taken_up_ lets each
 * screencast id through once per run. chunks_of rebuilds the chunk sequence from the journal's
 * road and the numbered files in the screencast's two chunk folders, stopping at the first chunk
 * that is missing or unreadable. A recording with nothing readable only loses its files, and loses
 * its screencast on the service too when no chunk ever reached it.
 */
#include "app/controllers/unfinished_recordings.h"

#include <algorithm>
#include <regex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/controllers/screencasts_controller.h"
#include "app/lib/notifications.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"

namespace quorbly {

namespace fs = std::filesystem;
using platform::core::bind_weak;
using platform::core::system_log;

namespace {

// The chunk numbers of the files named "<number><extension>" in a folder.
std::set<int> numbered_files(const std::string& folder, const std::string& extension) {
  // Numbers from 1 to 999999 without leading zeros, so names such as 0 or 01 are skipped and stoi
  // cannot overflow.
  static const std::regex number("[1-9][0-9]{0,5}");
  std::set<int> numbers;
  std::error_code error;
  // With the error code, a missing or unreadable folder yields no entries instead of throwing,
  // giving an empty set.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const fs::path file = entry.path();
    if (file.extension() != extension || !std::regex_match(file.stem().string(), number)) continue;
    // Only regular files count; a folder named 4.mov does not.
    if (entry.is_regular_file(error)) numbers.insert(std::stoi(file.stem().string()));
  }
  return numbers;
}

}  // namespace

UnfinishedRecordings::UnfinishedRecordings(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {
  auto weak_self = weak_factory_.get_weak_ptr();
  if (collaborators_.screencasts_controller) {
    // The callback gets the old and new values; only a notice with refreshing false starts taking
    // up, whether the reload succeeded or failed.
    refreshing_observation_ = collaborators_.screencasts_controller->observe_refreshing(
        [weak_self](bool, bool refreshing) {
          if (refreshing) return;
          if (auto* self = weak_self.get()) self->take_up();
        });
  } else {
    logged_in_observer_ = platform::core::observe(
        UserLoggedIn,
        bind_weak(weak_self, [](UnfinishedRecordings& self, const platform::core::Notification&) {
          self.take_up();
        }));
  }
}

void UnfinishedRecordings::take_up() {
  QUORBLY_CHECK_SEQUENCE(sequence_checker_);
  // Signed out, or no user_id function given: nothing is taken up.
  const std::string user_id = collaborators_.user_id ? collaborators_.user_id() : std::string();
  if (user_id.empty()) return;
  for (const auto& journal : RecordingJournal::unfinished_of(user_id)) {
    const std::string id = journal->road().screencast_id;
    // The id is noted before finishing, so a recording whose finish fails is not tried again when
    // a later refresh calls take_up.
    if (!taken_up_.insert(id).second) continue;
    finish(journal);
  }
}

void UnfinishedRecordings::finish(const std::shared_ptr<RecordingJournal>& journal) {
  const RecordingJournal::Road road = journal->road();
  if (journal->is_finished()) {
    // Done on the service before the run ended, only its files were left.
    journal->remove_local_files();
    return;
  }
  auto screencast = screencast_with_id(road.screencast_id);
  auto chunks = chunks_of(road, *screencast);
  if (chunks.empty()) {
    system_log("Nothing of the recording of screencast " + road.screencast_id +
               " can be read: its files are dropped");
    journal->remove_local_files();
    // Nothing of it ever reached the service either (a run that ended while the recording was
    // starting): the empty screencast goes too.
    if (road.uploaded.empty()) {
      // Without a web service the empty screencast stays on the service.
      if (auto web = collaborators_.web_service) {
        const std::string id = road.screencast_id;
        web->delete_screencast(id, [id](bool success) {
          if (!success) system_log("Could not delete the empty screencast " + id);
        });
      }
    }
    return;
  }
  system_log("Finishing the recording of screencast " + road.screencast_id + " (" +
             std::to_string(chunks.size()) + " chunks)");
  // The done report's callback captures the handler, so it outlives this call.
  auto handler = VideoChunksHandler::make(screencast, weak_factory_.get_weak_ptr(),
                                          collaborators_.chunk_exporter,
                                          collaborators_.chunk_upload_client, journal);
  // Chunks go in number order with the last one already final, so the handler learns the total
  // from it.
  for (const auto& chunk : chunks)
    handler->new_chunk(chunk);
  handler->recording_done(collaborators_.web_service);
}

std::vector<std::shared_ptr<VideoChunk>> UnfinishedRecordings::chunks_of(
    const RecordingJournal::Road& road, const Screencast& screencast) {
  const std::set<int> recorded = numbered_files(screencast.chunks_folder(), ".mov");
  const std::set<int> compressed = numbered_files(screencast.compressed_chunks_folder(), ".mp4");
  // known joins every source: the journal's recorded and uploaded numbers and the files on disk; a
  // known final chunk cuts off anything above it, e.g. final 4 drops 5 and 6.
  std::set<int> known = road.recorded;
  known.insert(road.uploaded.begin(), road.uploaded.end());
  known.insert(recorded.begin(), recorded.end());
  known.insert(compressed.begin(), compressed.end());
  if (road.final_chunk) known.erase(known.upper_bound(*road.final_chunk), known.end());

  std::vector<std::shared_ptr<VideoChunk>> chunks;
  Attributes last_attributes;
  // The walk stops at the first number not known, keeping chunks gapless from 1: known {1, 2, 4}
  // yields chunks 1 and 2.
  for (int number = 1; known.count(number); ++number) {
    const std::string name = std::to_string(number);
    Attributes attributes{{"screencast_id", road.screencast_id}, {"chunk_number", number}};
    // A compressed file takes precedence over a .mov of the same number, and an uploaded chunk
    // gets its .mp4 path even when that file is gone.
    if (road.uploaded.count(number) || compressed.count(number)) {
      // A chunk already on the service is counted for the whole and never sent again.
      attributes["compressed_file_path"] = screencast.compressed_chunks_folder() + name + ".mp4";
    } else if (recorded.count(number)) {
      const std::string file = screencast.chunks_folder() + name + ".mov";
      std::string error;
      // A file the kill cut off is taken as far as its pictures can be read.
      if (!collaborators_.chunk_exporter->can_export(file, error)) {
        system_log("Chunk " + name + " of screencast " + road.screencast_id +
                   " cannot be read and is dropped: " + error);
        // An unreadable chunk ends the sequence, since the ones after it would leave a gap.
        break;
      }
      attributes["uncompressed_file_path"] = file;
    } else {
      system_log("Chunk " + name + " of screencast " + road.screencast_id + " is missing");
      break;
    }
    auto chunk = std::make_shared<VideoChunk>(attributes);
    // Only the journal's word marks a chunk uploaded; a compressed file alone does not.
    if (road.uploaded.count(number)) chunk->mark_uploaded();
    // Kept so that the last chunk can be rebuilt below without its uploaded mark.
    last_attributes = attributes;
    chunks.push_back(std::move(chunk));
  }
  if (!chunks.empty() && chunks.back()->is_uploaded() &&
      road.final_chunk_sent != chunks.back()->chunk_number()) {
    // The last chunk went before it was known to be the last: it goes again, as the final one,
    // from the file kept for that.
    const int last = chunks.back()->chunk_number();
    if (compressed.count(last)) {
      // The chunk made from the same attributes is not marked uploaded, unlike the one it
      // replaces.
      chunks.back() = std::make_shared<VideoChunk>(last_attributes);
    } else {
      // Without its file the chunk stays marked uploaded and is only flagged final below.
      system_log("Chunk " + std::to_string(last) + " of screencast " + road.screencast_id +
                 " cannot be sent again as the final chunk: its file is gone");
    }
  }
  // Numbered from 1 without a gap, the chunk count is also the last chunk's number: 3 chunks with
  // 5 known logs that those after chunk 3 are dropped.
  if (const int last = static_cast<int>(chunks.size());
      last > 0 && !known.empty() && last < *known.rbegin()) {
    system_log("The chunks of screencast " + road.screencast_id + " after chunk " +
               std::to_string(last) + " are dropped");
  }
  if (!chunks.empty()) chunks.back()->set_final_chunk(true);
  return chunks;
}

std::shared_ptr<Screencast> UnfinishedRecordings::screencast_with_id(const std::string& id) const {
  if (auto* list = collaborators_.screencasts_controller) {
    // A linear search over a copy of the list; null entries are skipped.
    for (const auto& listed : list->screencasts()) {
      if (listed && listed->id() == id) return listed;
    }
  }
  // It is not added to the list, so update_screencast never polls its thumbnail.
  auto screencast = std::make_shared<Screencast>();
  screencast->set_id(id);
  return screencast;
}

void UnfinishedRecordings::video_chunk_encoding_crashed(VideoChunksHandler& handler) {
  // Nothing is removed, and as its id stays in taken_up_, the recording is not tried again in this
  // run.
  system_log("Could not finish the recording of screencast " + handler.screencast()->id() +
             ": a chunk failed to compress. Its files are kept");
}

void UnfinishedRecordings::video_chunk_upload_failed(VideoChunksHandler& handler) {
  system_log("Could not finish the recording of screencast " + handler.screencast()->id() +
             ": a chunk failed to upload. Its files are kept for the next start");
}

}  // namespace quorbly
