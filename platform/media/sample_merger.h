#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "platform/media/capture_event.h"

namespace platform::media {

// Puts the samples of the picture and sound sources and the output's commands into one time
// order. Each source delivers in its own order but with its own delay (sound comes in blocks); an
// event is let through once every other open source has delivered past its time, or once it is
// older than the longest delay waited for, so a stalled source holds nothing for long.
//
// Pictures and commands may also come after the sound of some time past their own (the sound's
// lead): a file that ends at a picture, or at a stop, takes its sound up to the end of a frame
// slot, which can lie past the picture's or the stop's own time, and its encoder hears a little of
// the sound beyond. Sound that comes early is only held, never written early.
class SampleMerger {
 public:
  enum Source { video = 0, audio = 1, commands = 2 };

  explicit SampleMerger(std::int64_t max_lag_us) : max_lag_us_(max_lag_us) {}

  void set_sound_lead(std::int64_t lead_us) { sound_lead_us_ = lead_us; }

  // Sources are waited for only while open. Commands are always up to date: they are stamped
  // with the time at which they were queued.
  void open_source(Source source);
  void close_source(Source source);

  // `end_us` is the end of the event's span (for sound, the end of the block).
  void push(Source source, std::int64_t time_us, std::int64_t end_us, CaptureEvent event);
  // The earliest event, when nothing earlier can still come at `now_us`.
  std::optional<CaptureEvent> pop(std::int64_t now_us);

  std::size_t pictures_held() const { return pictures_held_; }
  bool empty() const { return events_.empty(); }

 private:
  struct Held {
    Source source;
    CaptureEvent event;
  };
  static constexpr std::int64_t kClosed = std::numeric_limits<std::int64_t>::max();

  std::int64_t max_lag_us_;
  std::int64_t sound_lead_us_ = 0;
  std::map<std::pair<std::int64_t, std::uint64_t>, Held> events_;
  std::array<std::optional<std::int64_t>, 2> progress_{};  // of open sample sources
  std::array<bool, 2> open_{};
  std::uint64_t sequence_ = 0;
  std::size_t pictures_held_ = 0;
};

}  // namespace platform::media
