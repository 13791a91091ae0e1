/*
 * Keeps each recording's progress as a small JSON file named after its screencast in the captures
 * folder. begin writes the first state, and each progress method changes the in-memory road under
 * the mutex, then rewrites the whole file. unfinished_of reads the files left by other runs for
 * one user. Removal marks the object so that later changes are dropped instead of writing the file
 * back.
 */
#include "app/lib/recording_journal.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/models/screencast.h"
#include "platform/core/json_text.h"
#include "platform/core/log.h"
#include "platform/core/private_files.h"

namespace quorbly {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::core::system_log;

namespace {

constexpr const char* kExtension = ".journal";

json optional_number(const std::optional<int>& number) {
  return number ? json(*number) : json(nullptr);
}

json to_json(const RecordingJournal::Road& road) {
  return {{"screencast_id", road.screencast_id},
          {"user_id", road.user_id},
          {"run", road.run},
          {"recorded", road.recorded},
          {"compressed", road.compressed},
          {"uploaded", road.uploaded},
          {"final_chunk", optional_number(road.final_chunk)},
          {"final_chunk_sent", optional_number(road.final_chunk_sent)},
          {"done_reported", road.done_reported}};
}

// Chunk numbers as the recorder makes them: 1 and up.
bool read_numbers(const json& value, std::set<int>& numbers) {
  // A missing key reaches here as null and fails, so each set must be present, even if empty as
  // [].
  if (!value.is_array()) return false;
  for (const auto& number : value) {
    // Numbers are bounded as long long before get<int>, so 5000000000 is refused instead of
    // wrapping.
    if (!number.is_number_integer() || number.get<long long>() < 1 ||
        number.get<long long>() > 1000000)
      return false;
    numbers.insert(number.get<int>());
  }
  return true;
}

// A chunk number or null.
bool read_optional_number(const json& object, const char* key, std::optional<int>& number) {
  // A missing key and an explicit null both leave the number unset.
  const json value = object.value(key, json());
  if (value.is_null()) return true;
  std::set<int> numbers;
  // The single value reuses the array check: 7 gives {7}, while 0 or "7" fails.
  if (!read_numbers(json::array({value}), numbers)) return false;
  number = *numbers.begin();
  return true;
}

template <class T>
bool read(const json& object, const char* key, T& value) {
  auto found = object.find(key);
  if (found == object.end()) return false;
  // Only string and bool fields go through here: for anything but a string, the key is checked as
  // a boolean.
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return false;
  } else {
    if (!found->is_boolean()) return false;
  }
  value = found->get<T>();
  return true;
}

std::optional<RecordingJournal::Road> from_json(const json& object) {
  if (!object.is_object()) return std::nullopt;
  RecordingJournal::Road road;
  if (!read(object, "screencast_id", road.screencast_id) ||
      !read(object, "user_id", road.user_id) || !read(object, "run", road.run) ||
      !read(object, "done_reported", road.done_reported) ||
      !read_numbers(object.value("recorded", json()), road.recorded) ||
      !read_numbers(object.value("compressed", json()), road.compressed) ||
      !read_numbers(object.value("uploaded", json()), road.uploaded)) {
    return std::nullopt;
  }
  if (!read_optional_number(object, "final_chunk", road.final_chunk)) return std::nullopt;
  // Example: a file with final_chunk 4 and 4 in uploaded, but no final_chunk_sent, reads as
  // final_chunk_sent 4. Without 4 uploaded it stays unset, so is_finished stays false.
  if (!object.contains("final_chunk_sent")) {
    // Written before the field was kept: a final chunk on the service went as the final one.
    if (road.final_chunk && road.uploaded.count(*road.final_chunk)) {
      road.final_chunk_sent = road.final_chunk;
    }
  } else if (!read_optional_number(object, "final_chunk_sent", road.final_chunk_sent)) {
    return std::nullopt;
  }
  return road;
}

std::optional<RecordingJournal::Road> read_journal(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that could not be opened or read fails here; reaching end of file is the normal case.
  if (!in && !in.eof()) return std::nullopt;
  auto road = from_json(platform::core::parse_json(text.str()));
  // The file's own name is the only id it may speak for: a journal never points elsewhere.
  if (road && (!Screencast::is_safe_id(road->screencast_id) ||
               file.filename() != RecordingJournal::path_for(road->screencast_id).filename())) {
    return std::nullopt;
  }
  return road;
}

}  // namespace

// An id such as abc gives abc.journal directly in the captures folder.
fs::path RecordingJournal::path_for(const std::string& screencast_id) {
  return fs::path(Screencast::captures_folder()) / (screencast_id + kExtension);
}

const std::string& RecordingJournal::this_run() {
  // Built once per process from the process id and the clock, so two runs get different names even
  // if the pid is reused. unfinished_of skips journals carrying this run's name.
  static const std::string run =
      std::to_string(::getpid()) + "-" +
      std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  return run;
}

std::shared_ptr<RecordingJournal> RecordingJournal::begin(const std::string& screencast_id,
                                                          const std::string& user_id) {
  if (!Screencast::is_safe_id(screencast_id)) {
    system_log("No journal for a screencast without a safe id");
    return nullptr;
  }
  Road road;
  road.screencast_id = screencast_id;
  road.user_id = user_id;
  road.run = this_run();
  auto journal = std::make_shared<RecordingJournal>(std::move(road));
  // An empty change writes the file at once, so a recording killed right after begin is still
  // found later.
  journal->change([](Road&) {});
  return journal;
}

std::vector<std::shared_ptr<RecordingJournal>> RecordingJournal::unfinished_of(
    const std::string& user_id) {
  std::vector<std::shared_ptr<RecordingJournal>> found;
  std::error_code error;
  // A missing or unreadable captures folder simply gives no journals.
  fs::directory_iterator entries(Screencast::captures_folder(), error);
  if (error) return found;
  for (const auto& entry : entries) {
    const fs::path file = entry.path();
    // is_regular_file takes the error code, so an entry whose type cannot be read is skipped
    // rather than throwing.
    if (file.extension() != kExtension || !entry.is_regular_file(error)) continue;
    auto road = read_journal(file);
    if (!road) {
      system_log("Cannot read the recording journal " + file.string() + ": left alone");
      continue;
    }
    // Journals of this run belong to recordings still alive in this process, so they are not taken
    // up again.
    if (road->user_id != user_id || road->run == this_run()) continue;
    found.push_back(std::make_shared<RecordingJournal>(std::move(*road)));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a->road_.screencast_id < b->road_.screencast_id;
  });
  return found;
}

RecordingJournal::RecordingJournal(Road road) : road_(std::move(road)) {}

RecordingJournal::Road RecordingJournal::road() const {
  std::lock_guard lock(mutex_);
  return road_;
}

bool RecordingJournal::is_finished() const {
  std::lock_guard lock(mutex_);
  // Example: final_chunk 3, final_chunk_sent 3, uploaded {1,2,3} and done_reported is finished.
  // Uploaded {1,3} is not, and neither is a last chunk sent as 2.
  if (!road_.done_reported || !road_.final_chunk || road_.final_chunk_sent != road_.final_chunk) {
    return false;
  }
  for (int number = 1; number <= *road_.final_chunk; ++number) {
    if (!road_.uploaded.count(number)) return false;
  }
  return true;
}

template <class Change>
void RecordingJournal::change(Change&& change) {
  std::lock_guard lock(mutex_);
  std::error_code error;
  // Removed by someone else (the screencast was deleted): it stays removed.
  if (saved_ && !fs::exists(path_for(road_.screencast_id), error) && !error) removed_ = true;
  if (removed_) return;
  // The change is kept in memory even if the save then fails, so the next successful save writes
  // it too.
  change(road_);
  save_locked();
}

void RecordingJournal::save_locked() {
  // A user's recordings are theirs alone; the folder is made as the recorder makes it.
  const fs::path file = path_for(road_.screencast_id);
  platform::core::make_private_folder(file.parent_path());
  const std::string text = to_json(road_).dump() + "\n";
  // On failure saved_ stays as it was, so a journal never written is not taken as removed because
  // its file is missing.
  if (std::string error = platform::core::replace_private_file(file, text); !error.empty()) {
    system_log("Cannot keep the journal of screencast " + road_.screencast_id + ": " + error);
    return;
  }
  saved_ = true;
}

void RecordingJournal::chunk_recorded(int number, bool final_chunk) {
  change([&](Road& road) {
    road.recorded.insert(number);
    // A later chunk flagged final replaces the earlier final number.
    if (final_chunk) road.final_chunk = number;
  });
}

void RecordingJournal::chunk_compressed(int number) {
  change([&](Road& road) { road.compressed.insert(number); });
}

void RecordingJournal::chunk_uploaded(int number, bool as_final_chunk) {
  change([&](Road& road) {
    road.uploaded.insert(number);
    if (as_final_chunk) road.final_chunk_sent = number;
  });
}

void RecordingJournal::done_reported() {
  change([](Road& road) { road.done_reported = true; });
}

void RecordingJournal::remove_local_files() {
  std::lock_guard lock(mutex_);
  if (removed_) return;
  // removed_ is set under the mutex before deleting, so changes waiting on the mutex find it set
  // and drop themselves.
  removed_ = true;
  remove_local_files_of(road_.screencast_id);
}

void RecordingJournal::remove_local_files_of(const std::string& screencast_id) {
  if (!Screencast::is_safe_id(screencast_id)) return;
  Screencast folders;
  folders.set_id(screencast_id);
  std::error_code error;
  fs::remove_all(folders.local_folder(), error);
  // When the folder cannot be fully removed, the journal file is kept as well.
  if (error) {
    system_log("Failed to delete the capture folder " + folders.local_folder() + ": " +
               error.message());
    return;
  }
  fs::remove(path_for(screencast_id), error);
}

void RecordingJournal::discard() {
  std::lock_guard lock(mutex_);
  // Unlike remove_local_files, only the journal goes; the capture folder stays on disk.
  removed_ = true;
  std::error_code ignored;
  fs::remove(path_for(road_.screencast_id), ignored);
}

}  // namespace quorbly
