#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorbly::test_support {

// Checks a recording's files where they meet, as a viewer meets them: the chunk files played one
// after another (each for its own length, as the web service plays them), and the movie joined
// from them. Each answers the faults it found, in words; none when the seams are whole:
// - the sound has no silent run longer than a millisecond, and no step from one sample to the
//   next at a seam larger than the tone itself makes elsewhere;
// - each file but the last ends its picture exactly where its sound ends, so the next file's first
//   picture follows the last one by one frame, neither late (a gap) nor early (a repeat).
class SeamCheck {
 public:
  static std::vector<std::string> chunks(const std::vector<std::filesystem::path>& files);
  // The joined movie also lasts the parts' sum, to within one AAC frame.
  static std::vector<std::string> joined(const std::vector<std::filesystem::path>& parts,
                                         const std::filesystem::path& movie);
  // A whole recording: its files, their exports, and the movie the joiner makes of the exports
  // (at `movie`).
  static std::vector<std::string> recording(const std::vector<std::filesystem::path>& files,
                                            const std::vector<std::filesystem::path>& exports,
                                            const std::filesystem::path& movie);
};

}  // namespace quorbly::test_support
