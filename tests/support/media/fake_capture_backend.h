#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/capture_backend.h"
#include "tests/support/media/fake_capture_session.h"

namespace quorbly::test_support {

// A capture backend with a screen and microphones of the test's choosing, whose sessions are
// FakeCaptureSessions the test drives.
class FakeCaptureBackend final : public platform::media::CaptureBackend {
 public:
  platform::media::Screen screen{":fake", {0, 0, 1440, 900}, 1.0};
  std::optional<std::string> screen_error;
  std::vector<platform::media::AudioDevice> microphones{{"built_in", "Built-in Microphone", true},
                                                        {"usb", "USB Microphone", false}};
  std::vector<platform::media::VideoDevice> cameras{{"/dev/video0", "Integrated Camera"}};
  // Set on each new session before it is handed out.
  std::optional<std::string> screen_input_error;
  std::optional<std::string> audio_input_error;
  std::optional<std::string> output_error;

  platform::media::Result<platform::media::Screen> main_screen() override;
  platform::media::Result<std::vector<platform::media::AudioDevice>> audio_devices() override;
  platform::media::Result<std::vector<platform::media::VideoDevice>> video_devices() override {
    return platform::media::Result<std::vector<platform::media::VideoDevice>>::success(cameras);
  }
  std::unique_ptr<platform::media::CaptureSession> make_session() override;

  // The latest session made (it lives as long as its owner keeps it).
  FakeCaptureSession* last_session() const { return last_session_; }

 private:
  FakeCaptureSession* last_session_ = nullptr;
};

}  // namespace quorbly::test_support
