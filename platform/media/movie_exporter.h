#pragma once

#include <filesystem>

#include "platform/media/export_options.h"
#include "platform/media/media_result.h"

namespace platform::media {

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

  // Whether `exported` is what export_movie() makes of `source` with these options: the fitted
  // picture, sound exactly when the source has sound, the index first, the source's length.
  static Status check_export(const std::filesystem::path& source,
                             const std::filesystem::path& exported,
                             const ExportOptions& options = {});

  // The largest even size within the bounds with the source's aspect ratio, at most the source's.
  static FittedSize fitted_size(int width, int height, int max_width, int max_height);
};

}  // namespace platform::media
