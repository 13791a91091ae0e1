#include <gtest/gtest.h>

#include "platform/media/capture_backend.h"

namespace platform::media {
namespace {

// The application installs the X11 and PulseAudio backend; without one there is no screen and
// no microphone, and a session refuses every input, so a recording fails to start.
TEST(CaptureBackend, WithoutOneInstalledNothingCanBeCaptured) {
  CaptureBackend::set_shared(nullptr);
  auto backend = CaptureBackend::shared();
  ASSERT_NE(backend, nullptr);
  auto screen = backend->main_screen();
  EXPECT_FALSE(screen);
  EXPECT_EQ(screen.error, "No capture backend is installed");
  EXPECT_FALSE(backend->audio_devices());
  EXPECT_FALSE(backend->video_devices());
  EXPECT_EQ(backend->default_audio_device(), std::nullopt);
  auto session = backend->make_session();
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->add_screen_input({}));
  EXPECT_FALSE(session->add_audio_input({}));
  session->start_running();
  EXPECT_FALSE(session->is_running());
}

}  // namespace
}  // namespace platform::media
