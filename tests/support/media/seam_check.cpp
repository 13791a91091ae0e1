#include "tests/support/media/seam_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "platform/media/media_probe.h"
#include "platform/media/movie_joiner.h"
#include "tests/support/media/heard_sound.h"

namespace quorbly::test_support {

using namespace platform::media;

namespace {

constexpr float kSilence = 0.01f;  // of full scale: well under any tone the tests record
constexpr double kLongestSilence = 0.001;
// A join may step a little more than the tone does elsewhere: the encoder's own error at a file's
// edges. A click (the tone jumping in phase, or dropping to silence) steps many times more.
constexpr float kStepAllowance = 1.5f;
constexpr float kStepFloor = 0.005f;
// Around a join the sound may stray from the tone a little more than the encoder makes it stray
// elsewhere (a few per cent, varying along the sound); a click strays up to a quarter of it, a
// sample lost or doubled at 440 Hz 6 % (the seam's place to the sample is checked by the pictures'
// end as well).
constexpr double kStrayAllowance = 1.5;
constexpr double kStrayFloor = 0.03;

// The pictures of a file in time order: when each shows and for how long.
std::vector<PacketInfo> pictures_of(const std::filesystem::path& file, std::string& faults) {
  std::vector<PacketInfo> pictures;
  auto packets = MediaProbe::packets(file);
  if (!packets) {
    faults += file.filename().string() + ": " + packets.error + "\n";
    return pictures;
  }
  for (const auto& packet : *packets) {
    if (packet.type == MediaType::video) pictures.push_back(packet);
  }
  std::sort(pictures.begin(), pictures.end(),
            [](const PacketInfo& a, const PacketInfo& b) { return a.time < b.time; });
  return pictures;
}

// Where a file's pictures end: the last one in decoding order lasts until then.
double end_of_pictures(const std::vector<PacketInfo>& pictures) {
  double end = 0;
  for (const auto& picture : pictures)
    end = std::max(end, picture.decode_time + picture.duration);
  return end;
}

// How far the sound strays from the tone around `at`: over 25, 12.5 and 6.25 ms either side,
// the least, so that a pause's own jump in the tone near a seam is left out (a click or a sample
// lost at the seam lies within all three).
double stray_near(const HeardSound& heard, std::size_t at, double tone_hz) {
  double least = heard.stray_from_tone(at, heard.rate / 40, tone_hz);
  for (const int part : {80, 160})
    least = std::min(least, heard.stray_from_tone(at, heard.rate / part, tone_hz));
  return least;
}

// Around each join the sound is the one tone it is elsewhere, to the sample.
void check_tone(const HeardSound& heard, double tone_hz, std::ostringstream& faults) {
  if (tone_hz <= 0) return;
  double elsewhere = 0;
  std::size_t from = 0;
  for (std::size_t n = 0; n <= heard.joins.size(); ++n) {
    const std::size_t to = n < heard.joins.size() ? heard.joins[n] : heard.samples.size();
    for (const std::size_t quarter : {1, 2, 3})
      elsewhere = std::max(elsewhere, stray_near(heard, from + (to - from) * quarter / 4, tone_hz));
    from = to;
  }
  for (std::size_t n = 0; n < heard.joins.size(); ++n) {
    const double stray = stray_near(heard, heard.joins[n], tone_hz);
    if (stray > std::max(elsewhere * kStrayAllowance, elsewhere + kStrayFloor)) {
      faults << "seam " << n + 1 << " strays " << stray << " of the tone from it, " << elsewhere
             << " elsewhere\n";
    }
  }
}

void check_sound(const HeardSound& heard, std::ostringstream& faults) {
  if (heard.samples.empty()) {
    faults << "no sound\n";
    return;
  }
  double at = 0;
  if (const double silence = heard.longest_silence(kSilence, &at); silence > kLongestSilence) {
    faults << "a silent run of " << silence * 1000 << " ms at " << at << " s\n";
  }
  const float tone = heard.largest_step_away_from_joins(heard.rate / 100);
  for (std::size_t n = 0; n < heard.joins.size(); ++n) {
    const float step = heard.largest_step_near(heard.joins[n], 4);
    if (step > std::max(tone * kStepAllowance, tone + kStepFloor)) {
      faults << "seam " << n + 1 << " steps " << step << " where the tone steps " << tone << "\n";
    }
  }
}

std::vector<std::string> lines_of(const std::ostringstream& faults) {
  std::vector<std::string> lines;
  std::istringstream in(faults.str());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> SeamCheck::chunks(const std::vector<std::filesystem::path>& files,
                                           double tone_hz, bool last_too) {
  std::ostringstream faults;
  auto heard = HeardSound::of(files);
  if (!heard) return {heard.error};
  check_sound(*heard, faults);
  check_tone(*heard, tone_hz, faults);
  for (std::size_t n = 0; n < files.size(); ++n) {
    const bool last = n + 1 == files.size();
    std::string errors;
    const auto pictures = pictures_of(files[n], errors);
    const auto next = last ? pictures : pictures_of(files[n + 1], errors);
    faults << errors;
    if (pictures.empty() || next.empty()) continue;
    const std::size_t begin = n == 0 ? 0 : heard->joins[n - 1];
    const std::size_t end = last ? heard->samples.size() : heard->joins[n];
    const double sound = static_cast<double>(end - begin) / heard->rate;
    if (last && !last_too) {
      // A recording stops between two frame slots: its pictures go on to the last slot that ends
      // within the sound, also where they fell behind before the stop.
      const double short_by = sound - end_of_pictures(pictures);
      if (short_by < -0.5 / heard->rate || short_by >= pictures.back().duration) {
        faults << files[n].filename().string() << ": the picture ends at "
               << end_of_pictures(pictures) << " s, the sound at " << sound << " s\n";
      }
      break;
    }
    // To the sample: a seam one sample off ends the picture a sample before or after the sound.
    if (std::abs(end_of_pictures(pictures) - sound) > 0.5 / heard->rate) {
      faults << files[n].filename().string() << ": the picture ends at "
             << end_of_pictures(pictures) << " s, the sound at " << sound << " s\n";
    }
    if (!last && std::abs(next.front().time) > 1e-6) {
      faults << files[n + 1].filename().string() << ": the first picture is at "
             << next.front().time << " s\n";
    }
  }
  return lines_of(faults);
}

std::vector<std::string> SeamCheck::joined(const std::vector<std::filesystem::path>& parts,
                                           const std::filesystem::path& movie, double tone_hz) {
  std::ostringstream faults;
  auto heard_parts = HeardSound::of(parts);
  auto heard = HeardSound::of({movie});
  if (!heard_parts || !heard) return {heard ? heard_parts.error : heard.error};
  heard->joins = heard_parts->joins;
  check_sound(*heard, faults);
  check_tone(*heard, tone_hz, faults);
  if (std::abs(heard->seconds() - heard_parts->seconds()) > 1024.0 / heard->rate) {
    faults << "the joined sound lasts " << heard->seconds() << " s, the parts' "
           << heard_parts->seconds() << " s\n";
  }
  // At each join the part's first picture shows as the last one before it ends.
  std::string errors;
  const auto pictures = pictures_of(movie, errors);
  std::size_t first_of_part = 0;
  for (std::size_t n = 0; n < parts.size() && errors.empty(); ++n) {
    if (n > 0 && first_of_part < pictures.size()) {
      // Each part's pictures start where the sound before it ends: no hole, no overlap.
      const double gap = pictures[first_of_part].time -
                         static_cast<double>(heard_parts->joins[n - 1]) / heard->rate;
      if (std::abs(gap) > 1e-3)
        faults << "join " << n << ": the pictures start " << gap * 1000
               << " ms after the sound before them ends\n";
    }
    first_of_part += pictures_of(parts[n], errors).size();
  }
  if (errors.empty() && std::abs(end_of_pictures(pictures) - heard_parts->seconds()) > 1e-3) {
    faults << "the joined pictures end at " << end_of_pictures(pictures)
           << " s, the parts' sound at " << heard_parts->seconds() << " s\n";
  }
  faults << errors;
  if (errors.empty() && first_of_part != pictures.size()) {
    faults << "the joined movie has " << pictures.size() << " pictures, the parts " << first_of_part
           << "\n";
  }
  return lines_of(faults);
}

std::vector<std::string> SeamCheck::recording(const std::vector<std::filesystem::path>& files,
                                              const std::vector<std::filesystem::path>& exports,
                                              const std::filesystem::path& movie, double tone_hz) {
  std::vector<std::string> faults;
  auto add = [&](const std::string& what, const std::vector<std::string>& found) {
    for (const auto& fault : found)
      faults.push_back(what + ": " + fault);
  };
  add("recorded", chunks(files, tone_hz));
  add("exported", chunks(exports, tone_hz, true));
  if (Status status = MovieJoiner::join(exports, movie); !status) {
    add("joined", {status.error});
  } else {
    add("joined", joined(exports, movie, tone_hz));
  }
  return faults;
}

}  // namespace quorbly::test_support
