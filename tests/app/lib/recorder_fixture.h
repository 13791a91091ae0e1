/*
 * Test doubles for the screen recorder. RecorderEvents takes the controller's and chunk receiver's
 * calls and turns each into a string in one mutex-guarded list. RecorderTestBase gives each test
 * its own HOME and an event loop, and routes trace lines, log lines and ReturnToIdleView notices
 * into that list with prefixes. Callbacks may come from capture threads, so readers copy under the
 * lock, and tests poll saw() while the loop runs.
 */
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/lib/notifications.h"
#include "app/lib/screen_recorder.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_environment.h"
#include "tests/support/core/test_event_loop.h"

namespace quorbly::test_support {

// The recording controller's side, as the recorder sees it: notes every call.
class RecorderEvents final : public ScreenRecorderDelegate, public VideoChunkReceiver {
 public:
  void recording_started() override { note("started"); }
  void recording_paused() override { note("paused"); }
  void recording_resumed() override { note("resumed"); }
  void recording_completed(std::shared_ptr<Screencast> screencast) override {
    note("completed " + screencast->id());
  }
  void recording_crashed(std::shared_ptr<Screencast> screencast,
                         std::optional<std::string> message) override {
    // A crash may report no screencast, and the event then reads "crashed -".
    note("crashed " + (screencast ? screencast->id() : std::string("-")));
    {
      std::lock_guard lock(mutex_);
      crash_messages_.push_back(message.value_or(""));
    }
    // on_crash runs after the lock is released, so a callback that leads to more notes cannot
    // deadlock on the non-recursive mutex_.
    if (on_crash) on_crash();
  }
  // Handled like a crash, with the message in crash_messages_ and on_crash run, but the event
  // carries the count of whole chunks, e.g. "cut short 42 after 1".
  void recording_cut_short(std::shared_ptr<Screencast> screencast, int whole_chunks,
                           std::string message) override {
    note("cut short " + screencast->id() + " after " + std::to_string(whole_chunks));
    {
      std::lock_guard lock(mutex_);
      crash_messages_.push_back(message);
    }
    if (on_crash) on_crash();
  }
  void new_chunk(std::shared_ptr<VideoChunk> chunk) override {
    // Events read like "chunk 3", or "chunk 3 final" for the last one.
    note("chunk " + std::to_string(chunk->chunk_number()) +
         (chunk->is_final_chunk() ? " final" : ""));
    std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(chunk));
  }

  // Returns false and keeps nothing unless keeps_cut_chunks is set; otherwise the chunk joins
  // chunks_ like any other.
  bool take_cut_chunk(std::shared_ptr<VideoChunk> chunk) override {
    if (!keeps_cut_chunks) return false;
    note("cut chunk " + std::to_string(chunk->chunk_number()) +
         (chunk->is_final_chunk() ? " final" : ""));
    std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(chunk));
    return true;
  }
  // Whether the chunk handler finds a picture in the file writing stopped in.
  bool keeps_cut_chunks = false;

  // Returns a copy taken under the lock, so callers can iterate while other threads keep
  // appending.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::shared_ptr<VideoChunk>> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::vector<std::string> crash_messages() const {
    std::lock_guard lock(mutex_);
    return crash_messages_;
  }
  // Matches whole event strings exactly, e.g. "completed 42", not prefixes.
  bool saw(const std::string& event) const {
    auto all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
  }
  // What the controller does on a crash (cancel the recorder), when the test sets it.
  std::function<void()> on_crash;

  // Public so the base's sinks and observer can add their "trace ", "log " and notice lines.
  void note(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::shared_ptr<VideoChunk>> chunks_;
  std::vector<std::string> crash_messages_;
};

// A main loop, a home folder of the test's own (capture folders go below it), and the traces,
// log lines and ReturnToIdleView notices the recorder makes.
class RecorderTestBase {
 protected:
  RecorderTestBase()
      : home_(make_temp_dir("recorder-home")), home_override_("HOME", home_.string()) {
    // The sinks use events, which its default member initializer has already built before this
    // body runs.
    platform::core::set_trace_sink(
        [this](const std::string& text) { events->note("trace " + text); });
    platform::core::set_system_log_sink(
        [this](const std::string& text) { events->note("log " + text); });
    idle_observer_ = platform::core::observe(
        ReturnToIdleView,
        [this](const platform::core::Notification&) { events->note("ReturnToIdleView"); });
    screencast = std::make_shared<Screencast>(Attributes{{"id", "42"}});
  }
  // Both sinks capture this, so they are cleared before the fixture goes away.
  ~RecorderTestBase() {
    platform::core::set_trace_sink(nullptr);
    platform::core::set_system_log_sink(nullptr);
  }

  platform::core::TestEventLoop loop;
  // Must stay declared before home_override_, because members are built in declaration order and
  // the override reads home_.
  std::filesystem::path home_;
  ScopedEnvironment home_override_;
  std::shared_ptr<RecorderEvents> events = std::make_shared<RecorderEvents>();
  std::shared_ptr<Screencast> screencast;
  // Declared last, so it is destroyed before events, which its callback uses.
  platform::core::NotificationObserver idle_observer_;
};

}  // namespace quorbly::test_support
