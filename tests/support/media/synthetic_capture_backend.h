/*
 * Adapts SyntheticSources to the CaptureBackend interface, so the real FFmpeg session code runs
 * against the synthetic clock and content.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/media/capture_backend.h"
#include "platform/media/ffmpeg_capture_session.h"
#include "tests/support/media/synthetic_sources.h"

namespace quorbly::test_support {

// Real FFmpeg capture sessions fed by SyntheticSources, with one synthetic microphone (unique id
// "tone", the default).
class SyntheticCaptureBackend final : public platform::media::CaptureBackend {
 public:
  // The sources are shared with the test, which drives the clock and the faults through them while
  // sessions read from them.
  explicit SyntheticCaptureBackend(std::shared_ptr<SyntheticSources> sources,
                                   platform::media::FfmpegCaptureSession::Options options = {})
      : sources_(std::move(sources)), options_(std::move(options)) {}

  platform::media::Result<platform::media::Screen> main_screen() override {
    return sources_->main_screen();
  }
  // Always lists just the one default device "tone". Refusing it is done through
  // SyntheticSources::refuse_microphone, which open_microphone checks.
  platform::media::Result<std::vector<platform::media::AudioDevice>> audio_devices() override {
    return platform::media::Result<std::vector<platform::media::AudioDevice>>::success(
        {{"tone", "Synthetic Tone", true}});
  }
  // No cameras: an empty list is returned as a success.
  platform::media::Result<std::vector<platform::media::VideoDevice>> video_devices() override {
    return platform::media::Result<std::vector<platform::media::VideoDevice>>::success({});
  }
  std::unique_ptr<platform::media::CaptureSession> make_session() override;

 private:
  std::shared_ptr<SyntheticSources> sources_;
  platform::media::FfmpegCaptureSession::Options options_;
};

}  // namespace quorbly::test_support
