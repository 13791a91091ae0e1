/*
 * Each new session is a real FfmpegCaptureSession sharing this backend's sources and options.
 */
#include "tests/support/media/synthetic_capture_backend.h"

namespace quorbly::test_support {

std::unique_ptr<platform::media::CaptureSession> SyntheticCaptureBackend::make_session() {
  return std::make_unique<platform::media::FfmpegCaptureSession>(sources_, options_);
}

}  // namespace quorbly::test_support
