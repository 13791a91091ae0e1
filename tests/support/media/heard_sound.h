#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "platform/media/media_result.h"

namespace quorbly::test_support {

// The sound of movie files played one after another, as a player hears it (priming skipped, each
// file's sound cut at its stated length), and how whole it is where the files meet.
struct HeardSound {
  int rate = 0;
  std::vector<float> samples;      // the first channel
  std::vector<std::size_t> joins;  // where each file after the first begins

  static platform::media::Result<HeardSound> of(const std::vector<std::filesystem::path>& files);

  double seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
  // The longest run of samples quieter than `level`, in seconds, and where it starts.
  double longest_silence(float level, double* at = nullptr) const;
  // The largest step from one sample to the next within `radius` samples of `at`.
  float largest_step_near(std::size_t at, std::size_t radius) const;
  // The largest step from one sample to the next farther than `radius` from every join: what the
  // sound itself makes.
  float largest_step_away_from_joins(std::size_t radius) const;
  // How far the sound strays from one steady tone of `hz` around `at` (`radius` samples either
  // side): the largest difference from the tone that fits it best there, in parts of that tone's
  // amplitude. A click, or a sample lost or doubled, shows at a join as a stray many times what
  // the encoder leaves elsewhere.
  double stray_from_tone(std::size_t at, std::size_t radius, double hz) const;
};

}  // namespace quorbly::test_support
