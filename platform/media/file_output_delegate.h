#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/media/capture_settings.h"

namespace platform::media {

// What a movie-file output tells its delegate. Every call comes on the session's one capture
// thread, in the order the events happened.
class FileOutputDelegate {
 public:
  virtual ~FileOutputDelegate() = default;

  // Before each sample is written. Calling CaptureSession::start_recording here with a new file
  // switches files at this sample: it is the first sample of the new file (an audio sample
  // switches at the next video frame, so that every file starts with a key frame).
  virtual void did_output_sample(const CaptureSample& sample) = 0;
  // The file has its first sample.
  virtual void did_start_recording(const std::filesystem::path& file) = 0;
  // The file is about to be closed because writing failed.
  virtual void will_finish_recording(const std::filesystem::path& file,
                                     const std::string& error) = 0;
  // The file is complete (trailer written, closed), or failed with `error`.
  virtual void did_finish_recording(const std::filesystem::path& file,
                                    const std::optional<std::string>& error) = 0;
  virtual void did_pause_recording(const std::filesystem::path& file) = 0;
  // Asked as `file` starts: where its export for upload is made while it is recorded, or nothing
  // for none. The export appears there, complete, some time after the file finished, or never
  // (LiveExport::wait_until_settled tells which).
  virtual std::optional<std::filesystem::path> live_export_destination(
      const std::filesystem::path& file) {
    (void)file;
    return std::nullopt;
  }
  virtual void did_resume_recording(const std::filesystem::path& file) = 0;
};

}  // namespace platform::media
