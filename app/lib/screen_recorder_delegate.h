#pragma once

#include <memory>
#include <optional>
#include <string>

namespace quorbly {

class Screencast;

// What a ScreenRecorder reports about its recording: the RecordingController. Every call comes on
// the recorder's capture thread.
class ScreenRecorderDelegate {
 public:
  virtual ~ScreenRecorderDelegate() = default;

  // The first chunk file has started.
  virtual void recording_started() = 0;
  virtual void recording_paused() = 0;
  virtual void recording_resumed() = 0;
  // The final chunk file is written and handed over; the screencast has its duration.
  virtual void recording_completed(std::shared_ptr<Screencast> screencast) = 0;
  // Writing failed; the message is shown to the user.
  virtual void recording_crashed(std::shared_ptr<Screencast> screencast,
                                 std::optional<std::string> message) = 0;
  // Writing failed after `whole_chunks` chunks had been written and handed over: the recording
  // ends with them (the last of them is its end), and the message tells the user why it stopped.
  virtual void recording_cut_short(std::shared_ptr<Screencast> screencast, int whole_chunks,
                                   std::string message) = 0;
};

}  // namespace quorbly
