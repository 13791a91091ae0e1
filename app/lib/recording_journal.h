#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorbly {

// The road of one recording, kept on disk beside its capture folder ("<id>.journal" next to
// "<id>/"), so that after a crash or a kill the application knows what is left to do: which
// chunks were recorded, compressed and uploaded, which one was the last, and whether the web
// service has taken the report that the recording is done. Every change replaces the file in one
// step (written beside it, flushed, renamed over it), so a kill leaves the state before or after
// the change. Local files are removed only once the service has the screencast done.
//
// Changed from the capture, export, upload and main threads; its changes are serialised.
class RecordingJournal {
 public:
  struct Road {
    std::string screencast_id;
    std::string user_id;
    // Written by a run of this application other than the current one: left to take up again.
    std::string run;
    std::set<int> recorded;
    std::set<int> compressed;
    std::set<int> uploaded;
    std::optional<int> final_chunk;
    // The chunk that reached the service marked as the last one: the service knows the recording
    // is whole only from that.
    std::optional<int> final_chunk_sent;
    bool done_reported = false;
  };

  // The journal of a new recording, written at once. Null (with a log line) when the screencast
  // id is not fit for a file name.
  static std::shared_ptr<RecordingJournal> begin(const std::string& screencast_id,
                                                 const std::string& user_id);
  // The recordings of `user_id` left unfinished by earlier runs of the application, oldest
  // screencast id first. Journals that cannot be read are logged and left alone.
  static std::vector<std::shared_ptr<RecordingJournal>> unfinished_of(const std::string& user_id);
  // The journal file of a screencast: "<captures folder><id>.journal".
  static std::filesystem::path path_for(const std::string& screencast_id);
  // The screencast was deleted: its capture folder and its journal go, whoever else holds the
  // journal (its later changes are dropped, so it never comes back).
  static void remove_local_files_of(const std::string& screencast_id);
  // Names this run of the application in the journals it writes.
  static const std::string& this_run();

  explicit RecordingJournal(Road road);

  Road road() const;
  // Whether the service has the screencast done with every chunk up to the last one, and knows
  // that one as the last.
  bool is_finished() const;

  void chunk_recorded(int number, bool final_chunk);
  void chunk_compressed(int number);
  void chunk_uploaded(int number, bool as_final_chunk);
  void done_reported();
  // The recording is over for good: its capture folder goes first, then the journal, so that a
  // kill in between leaves a journal whose files are gone (and which is removed next time).
  void remove_local_files();
  // The recording was thrown away on purpose (stopped before it was long enough): nothing is left
  // to take up. Its files stay where they are, as on any failure road.
  void discard();

 private:
  template <class Change>
  void change(Change&& change);
  void save_locked();

  mutable std::mutex mutex_;
  Road road_;
  bool removed_ = false;
  bool saved_ = false;  // written at least once: a file gone since then was removed on purpose
};

}  // namespace quorbly
