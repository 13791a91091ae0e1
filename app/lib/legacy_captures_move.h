#pragma once

#include <filesystem>
#include <string>

namespace quorbly {

// Moves the capture folders and journals that earlier versions kept under
// "~/Library/Application Support/Quorbly/Captures/" into the data folder, once, at launch, before
// anything reads them: an unfinished recording is then taken up from its new place.
//
// Nothing is lost on the way: a folder is renamed where it can be, and otherwise moved file by
// file, each file copied beside its new name and renamed into place only when whole, and the old
// one removed only after that. A move cut short (a kill, a full disk) goes on at the next launch;
// a file already at its new place with the same content counts as moved, one with other content
// leaves the old one where it is, with a log line.
class LegacyCapturesMove {
 public:
  // From Screencast::legacy_captures_folder() to Screencast::captures_folder(), made private.
  static void run();
  // Moves everything in `from` into `to` (made with mode 0700), then removes `from` when it is
  // empty. True when nothing was left behind.
  static bool move(const std::filesystem::path& from, const std::filesystem::path& to);

 private:
  static bool move_entry(const std::filesystem::path& from, const std::filesystem::path& to);
  static bool move_file(const std::filesystem::path& from, const std::filesystem::path& to);
  static bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);
};

}  // namespace quorbly
