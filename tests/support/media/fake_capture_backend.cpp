/*
 * Serves the test's chosen screen and microphones, and hands out fake sessions preloaded with its
 * error settings.
 */
#include "tests/support/media/fake_capture_backend.h"

namespace quorbly::test_support {

using namespace platform::media;

Result<Screen> FakeCaptureBackend::main_screen() {
  if (screen_error) return Result<Screen>::failure(*screen_error);
  return Result<Screen>::success(screen);
}

Result<std::vector<AudioDevice>> FakeCaptureBackend::audio_devices() {
  return Result<std::vector<AudioDevice>>::success(microphones);
}

// The errors are copied now, so later changes reach only later sessions; last_session_ does not
// own the session.
std::unique_ptr<CaptureSession> FakeCaptureBackend::make_session() {
  auto session = std::make_unique<FakeCaptureSession>();
  session->screen_input_error = screen_input_error;
  session->audio_input_error = audio_input_error;
  session->output_error = output_error;
  last_session_ = session.get();
  return session;
}

}  // namespace quorbly::test_support
