/*
 * Decodes the first audio stream of each file in turn with the platform's decoder, appending the
 * first channel of its planar float frames to one sample list. It then measures that list: runs of
 * silence, sample-to-sample steps near or away from the file joins, and how far the sound strays
 * from a fitted sine.
 */
#include "tests/support/media/heard_sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/media/input_file.h"
#include "platform/media/sound_decoder.h"

namespace quorbly::test_support {

using namespace platform::media;

Result<HeardSound> HeardSound::of(const std::vector<std::filesystem::path>& files) {
  HeardSound heard;
  for (const auto& file : files) {
    auto input = open_input_file(file);
    if (!input) return Result<HeardSound>::failure(input.error);
    const int index = av_find_best_stream(input->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return Result<HeardSound>::failure("no sound in " + file.string());
    auto decoder = SoundDecoder::open(**input, index);
    if (!decoder) return Result<HeardSound>::failure(decoder.error);
    // Each file overwrites the rate, so the last file's rate is used for the whole list.
    heard.rate = (*decoder)->context().sample_rate;
    const std::size_t begin = heard.samples.size();
    if (begin > 0) heard.joins.push_back(begin);
    // A frame whose position lies past the current end is padded with zeros up to it. The resize
    // never shrinks here, so a frame at an earlier position is simply appended.
    const SoundDecoder::Sink keep = [&](const AVFrame& frame, std::int64_t position) {
      if (frame.format != AV_SAMPLE_FMT_FLTP) return Status::failure("not planar float");
      // A file's sound is heard from its time zero: a late start is silence.
      heard.samples.resize(std::max(heard.samples.size(), begin + position), 0.0f);
      const auto* data = reinterpret_cast<const float*>(frame.extended_data[0]);
      heard.samples.insert(heard.samples.end(), data, data + frame.nb_samples);
      return Status::success();
    };
    PacketPtr packet = make_packet();
    while (read_whole_packet(**input, *packet) >= 0) {
      Status status = Status::success();
      if (packet->stream_index == index) status = (*decoder)->decode(packet.get(), keep);
      av_packet_unref(packet.get());
      if (!status) return Result<HeardSound>::failure(status.error);
    }
    // A null packet flushes the frames the decoder still holds.
    if (Status status = (*decoder)->decode(nullptr, keep); !status) {
      return Result<HeardSound>::failure(status.error);
    }
  }
  return Result<HeardSound>::success(std::move(heard));
}

// end marks one past the sample where the longest run last grew. For example, samples 0.5, 0, 0,
// 0.5 at level 0.1 give a run of 2 ending at 3, so at rate 100 the result is 0.02 s, starting at
// 0.01 s.
double HeardSound::longest_silence(float level, double* at) const {
  std::size_t longest = 0;
  std::size_t end = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    run = std::abs(samples[i]) < level ? run + 1 : 0;
    if (run > longest) {
      longest = run;
      end = i + 1;
    }
  }
  if (rate <= 0) return 0;
  if (at) *at = static_cast<double>(end - longest) / rate;
  return static_cast<double>(longest) / rate;
}

float HeardSound::largest_step_near(std::size_t at, std::size_t radius) const {
  float largest = 0;
  // Steps are taken at indices from max(at - radius, 1) up to, but not including, min(size, at +
  // radius); each compares a sample with the one before it.
  const std::size_t from = at > radius ? at - radius : 1;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(samples.size(), at + radius);
       ++i)
    largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
  return largest;
}

float HeardSound::largest_step_away_from_joins(std::size_t radius) const {
  float largest = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const bool near_join = std::any_of(joins.begin(), joins.end(), [&](std::size_t join) {
      // A step at i is skipped when i lies within radius of a join, on either side.
      return i + radius > join && i < join + radius;
    });
    if (!near_join) largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
  }
  return largest;
}

double HeardSound::stray_from_tone(std::size_t at, std::size_t radius, double hz) const {
  if (rate <= 0 || at < radius || at + radius > samples.size()) return 0;
  // Least squares of a·sin + b·cos + c over the window.
  const double step = 2 * std::numbers::pi * hz / rate;
  // These are the augmented normal equations: the left 3x3 sums the products of the basis values,
  // and the fourth column sums each basis value times the sample.
  double m[3][4] = {};
  for (std::size_t i = at - radius; i < at + radius; ++i) {
    const double basis[3] = {std::sin(step * i), std::cos(step * i), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c)
        m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * samples[i];
    }
  }
  // Gaussian elimination without row swaps, then back substitution, leaves a, b and c in x.
  for (int p = 0; p < 3; ++p) {
    for (int r = p + 1; r < 3; ++r) {
      const double f = m[r][p] / m[p][p];
      for (int c = p; c < 4; ++c)
        m[r][c] -= f * m[p][c];
    }
  }
  double x[3];
  for (int r = 2; r >= 0; --r) {
    double v = m[r][3];
    for (int c = r + 1; c < 3; ++c)
      v -= m[r][c] * x[c];
    x[r] = v / m[r][r];
  }
  // The fitted amplitude is hypot(a, b), and the largest residual is divided by it, so a residual
  // of 0.05 against an amplitude of 0.5 gives 0.1.
  const double amplitude = std::hypot(x[0], x[1]);
  if (amplitude <= 0) return 0;
  double stray = 0;
  for (std::size_t i = at - radius; i < at + radius; ++i) {
    const double tone = x[0] * std::sin(step * i) + x[1] * std::cos(step * i) + x[2];
    stray = std::max(stray, std::abs(samples[i] - tone));
  }
  return stray / amplitude;
}

}  // namespace quorbly::test_support
