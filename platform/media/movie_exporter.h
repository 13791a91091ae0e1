#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/media/media_result.h"

namespace platform::media {

struct ExportOptions {
  int max_width = 1280;
  int max_height = 720;
  int threads = 0;  // 0 lets the codecs choose
  std::string preset = "veryfast";
  int crf = 23;
  std::int64_t max_bit_rate = 5'000'000;  // bits per second, so a chunk stays quick to upload
  // Exports run beside a capture, which must not drop pictures: the export's threads run at a
  // lower priority (nice 10) and take what the capture leaves.
  bool yields_to_capture = true;
};

struct FittedSize {
  int width = 0;
  int height = 0;
  bool operator==(const FittedSize&) const = default;
};

// Exports a movie for upload: H.264 scaled to fit within 1280x720 keeping its aspect ratio
// (never enlarged), AAC sound when the source has sound, the index before the media so that it
// plays while it downloads. The result appears at the destination only when it is complete and
// lasts as long as the source; otherwise nothing is left there.
class MovieExporter {
 public:
  // Blocks until done; run it on a worker thread.
  static Status export_movie(const std::filesystem::path& source,
                             const std::filesystem::path& destination,
                             const ExportOptions& options = {});

  // The largest even size within the bounds with the source's aspect ratio, at most the source's.
  static FittedSize fitted_size(int width, int height, int max_width, int max_height);
};

}  // namespace platform::media
