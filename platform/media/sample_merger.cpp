/*
 * Orders events from picture, sound and command sources in a map keyed by (order time, push
 * sequence), so equal times come out in push order. `push` records each sample source's furthest
 * span end as its progress; `pop` releases the earliest event once every other open sample source
 * has progressed past it, or once it is older than `max_lag_us_`.
 */
#include "platform/media/sample_merger.h"

#include <algorithm>

namespace platform::media {

void SampleMerger::open_source(Source source) {
  if (source == commands) return;
  open_[source] = true;
  // Cleared, so a reopened source is waited for until it delivers again.
  progress_[source].reset();
}

void SampleMerger::close_source(Source source) {
  if (source == commands) return;
  open_[source] = false;
}

void SampleMerger::push(Source source, std::int64_t time_us, std::int64_t end_us,
                        CaptureEvent event) {
  if (source != commands) {
    auto& progress = progress_[source];
    // The largest end seen is kept, so progress never goes backwards.
    progress = std::max(progress.value_or(end_us), end_us);
  }
  if (source == video) ++pictures_held_;
  // Pictures and commands sort later by the sound lead: with a 20000 µs lead, a picture at 1000000
  // sorts at 1020000, after a sound block stamped 1010000.
  const std::int64_t order = source == audio ? time_us : time_us + sound_lead_us_;
  events_.emplace(std::make_pair(order, sequence_++), Held{source, std::move(event)});
}

std::optional<CaptureEvent> SampleMerger::pop(std::int64_t now_us) {
  if (events_.empty()) return std::nullopt;
  auto first = events_.begin();
  const std::int64_t time = first->first.first;
  const Source source = first->second.source;
  if (time > now_us - max_lag_us_) {
    for (Source other : {video, audio}) {
      if (other == source || !open_[other]) continue;
      // A source that has delivered nothing yet may still deliver anything.
      if (!progress_[other] || *progress_[other] < time) return std::nullopt;
    }
  }
  CaptureEvent event = std::move(first->second.event);
  if (source == video) --pictures_held_;
  events_.erase(first);
  return event;
}

}  // namespace platform::media
