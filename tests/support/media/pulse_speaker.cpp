/*
 * Plays tones or silence into a PulseAudio playback stream on the quorbly_null device, and tells
 * when a sample written now will be heard.
 */
#include "tests/support/media/pulse_speaker.h"

#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorbly::test_support {

PulseSpeaker::PulseSpeaker(const std::string& server) {
  const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 2};
  // A buffer of 100 ms: what is written is heard soon, and a write returns well before it is.
  const auto none = static_cast<std::uint32_t>(-1);
  // The fields are maxlength, tlength, prebuf, minreq and fragsize. Only tlength is set, to
  // kRate/10 frames of 4 bytes each (two 16-bit channels); the rest are left to the server.
  const pa_buffer_attr buffering{none, kRate / 10 * 4, none, none, none};
  int error = 0;
  // On failure stream_ stays null and the error code is dropped.
  stream_ = pa_simple_new(server.c_str(), "Quorbly test", PA_STREAM_PLAYBACK, "quorbly_null",
                          "Beeps", &format, nullptr, &buffering, &error);
}

PulseSpeaker::~PulseSpeaker() {
  if (stream_) pa_simple_free(stream_);
}

std::int64_t PulseSpeaker::heard_next_at() {
  int error = 0;
  // This is now on the steady clock plus the stream's latency, both in microseconds.
  const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() +
         static_cast<std::int64_t>(latency);
}

bool PulseSpeaker::play(int ms, double hz) {
  // kRate/1000 is computed first and multiplied by ms to give frames of two samples each; a
  // non-positive hz leaves the buffer silent.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kRate / 1000 * ms) * 2, 0);
  for (std::size_t n = 0; hz > 0 && n < samples.size() / 2; ++n) {
    const auto value =
        static_cast<std::int16_t>(20000 * std::sin(2 * std::numbers::pi * hz * n / kRate));
    samples[2 * n] = samples[2 * n + 1] = value;
  }
  int error = 0;
  return pa_simple_write(stream_, samples.data(), samples.size() * sizeof(std::int16_t), &error) ==
         0;
}

}  // namespace quorbly::test_support
