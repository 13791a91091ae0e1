#pragma once

#include <cstdint>
#include <string>

struct pa_simple;

namespace quorbly::test_support {

// Plays sound into the output that the test microphone records (PulseAudioServer's null output),
// and tells when what it writes next will be heard there: a beep at a known instant.
class PulseSpeaker {
 public:
  static constexpr int kRate = 48000;

  explicit PulseSpeaker(const std::string& server);
  ~PulseSpeaker();
  PulseSpeaker(const PulseSpeaker&) = delete;
  PulseSpeaker& operator=(const PulseSpeaker&) = delete;

  bool is_open() const { return stream_ != nullptr; }
  // When the next sample written will be heard, in microseconds of the steady clock.
  std::int64_t heard_next_at();
  // `ms` of silence, or of a loud tone of `hz`; returns once it is queued.
  bool play(int ms, double hz = 0);

 private:
  pa_simple* stream_ = nullptr;
};

}  // namespace quorbly::test_support
