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
// - around each seam the sound is the recorded tone of `tone_hz`, to the sample: no click, no
//   sample lost or doubled (not checked with `tone_hz` 0: where a pause may end at a seam, the
//   tone jumps there by itself);
// - each file but the last (`last_too`: each file) ends its pictures exactly where its sound ends,
//   to the sample, so the next file's first picture follows without a gap or a repeat; the last
//   one otherwise less than a frame before it.
class SeamCheck {
 public:
  static std::vector<std::string> chunks(const std::vector<std::filesystem::path>& files,
                                         double tone_hz = 440, bool last_too = false);
  // The joined movie also lasts the parts' sum, to within one AAC frame, and each part's pictures
  // start where the sound before them ends.
  static std::vector<std::string> joined(const std::vector<std::filesystem::path>& parts,
                                         const std::filesystem::path& movie, double tone_hz = 440);
  // A whole recording: its files, their exports (which end picture and sound together, the last
  // one too), and the movie the joiner makes of the exports (at `movie`).
  static std::vector<std::string> recording(const std::vector<std::filesystem::path>& files,
                                            const std::vector<std::filesystem::path>& exports,
                                            const std::filesystem::path& movie,
                                            double tone_hz = 440);
};

}  // namespace quorbly::test_support
