#pragma once

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

// A private PulseAudio daemon for one test process: a null sink with a 440 Hz tone playing into
// it, the microphone "Test Microphone" (source quorbly_mic, the default) that records that sink,
// and a second microphone "Second Microphone" (source quorbly_second_mic, an 880 Hz tone).
// Listens on a socket of its own in a temporary folder; stopped by its pid when this goes away.
class PulseAudioServer {
 public:
  PulseAudioServer();
  ~PulseAudioServer();
  PulseAudioServer(const PulseAudioServer&) = delete;
  PulseAudioServer& operator=(const PulseAudioServer&) = delete;

  bool is_ready() const { return ready_; }
  // The server address for clients, such as "unix:/tmp/qpa-abc/native".
  const std::string& server() const { return server_; }

  static constexpr const char* kMicrophone = "quorbly_mic";
  static constexpr const char* kMicrophoneName = "Test Microphone";
  static constexpr const char* kSecondMicrophone = "quorbly_second_mic";
  static constexpr const char* kSecondMicrophoneName = "Second Microphone";

 private:
  std::filesystem::path folder_;
  std::string server_;
  ChildProcess process_;
  ChildProcess listener_;
  ChildProcess microphone_listener_;
  bool ready_ = false;
};

}  // namespace quorbly::test_support
