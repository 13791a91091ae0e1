#include "platform/media/movie_exporter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/core/thread_top.h"
#include "platform/media/background_priority.h"
#include "platform/media/export_writer.h"
#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_transcoder.h"

namespace platform::media {

namespace {

// Whether the export holds what it should: the fitted H.264 picture, AAC sound exactly when the
// source has sound, the index first, and the source's length.
Status verify(const std::filesystem::path& exported, const MediaInfo& source,
              const FittedSize& size) {
  auto info = MediaProbe::probe(exported);
  if (!info) return Status::failure("The export cannot be read back: " + info.error);
  if (!info->video || info->video->codec != "h264" || info->video->width != size.width ||
      info->video->height != size.height) {
    return Status::failure("The export has not the expected picture");
  }
  if (source.audio.has_value() != info->audio.has_value() ||
      (info->audio && info->audio->codec != "aac")) {
    return Status::failure("The export has not the expected sound");
  }
  if (!info->index_before_media) return Status::failure("The export's index is not at its start");
  if (!info->complete) return Status::failure("The export is cut short");
  if (!source.lasts(info->duration)) {
    return Status::failure("The export lasts " + std::to_string(info->duration) + " s instead of " +
                           std::to_string(source.duration) + " s");
  }
  return Status::success();
}

// What the source holds; a source cut short (its recording's process died) as far as it reads.
Result<MediaInfo> probe_source(const std::filesystem::path& source) {
  auto info = MediaProbe::probe(source);
  if (!info || info->complete) return info;
  auto readable = MediaProbe::readable_duration(source);
  if (!readable) return Result<MediaInfo>::failure(readable.error);
  info->duration = *readable;
  return info;
}

}  // namespace

FittedSize MovieExporter::fitted_size(int width, int height, int max_width, int max_height) {
  ExportOptions bounds;
  bounds.max_width = max_width;
  bounds.max_height = max_height;
  return ExportWriter::fitted_size(width, height, bounds);
}

Status MovieExporter::check_export(const std::filesystem::path& source,
                                   const std::filesystem::path& exported,
                                   const ExportOptions& options) {
  route_ffmpeg_log();
  auto source_info = probe_source(source);
  if (!source_info) return Status::failure(source_info.error);
  if (!source_info->video) return Status::failure("The source has no picture: " + source.string());
  return verify(
      exported, *source_info,
      ExportWriter::fitted_size(source_info->video->width, source_info->video->height, options));
}

Status MovieExporter::export_movie(const std::filesystem::path& source,
                                   const std::filesystem::path& destination,
                                   const ExportOptions& options) {
  route_ffmpeg_log();
  auto source_info = probe_source(source);
  if (!source_info) return Status::failure(source_info.error);
  std::filesystem::path temporary = destination;
  temporary += ".part";
  std::error_code ignored;
  Status status = Status::success();
  FittedSize size;
  auto run = [&] {
    MovieTranscoder exporting(source, temporary, options);
    status = exporting.run();
    size = exporting.size();
  };  // closes every file before the result is checked
  if (options.yields_to_capture) {
    // A thread of its own, so that the lower priority (which the codecs' threads inherit) is
    // never taken back from a worker that goes on to other work: raising it needs privileges.
    std::thread worker([&] {
      core::run_thread_top("export", [&] {
        lower_priority_of_this_thread();
        run();
      });
    });
    worker.join();
  } else {
    run();
  }
  if (status) status = verify(temporary, *source_info, size);
  if (!status) {
    std::filesystem::remove(temporary, ignored);
    return status;
  }
  std::error_code error;
  std::filesystem::rename(temporary, destination, error);
  if (error) {
    std::filesystem::remove(temporary, ignored);
    return Status::failure("Cannot move the export into place: " + error.message());
  }
  return Status::success();
}

}  // namespace platform::media
