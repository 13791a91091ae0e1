#include "app/lib/media_chunk_exporter.h"

#include "platform/media/live_export.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"

namespace quorbly {

bool MediaChunkExporter::can_export(const std::string& source_path, std::string& error) {
  auto status = platform::media::MediaProbe::has_picture(source_path);
  if (!status) error = status.error;
  return status.ok;
}

bool MediaChunkExporter::export_chunk(const std::string& source_path,
                                      const std::string& output_path, std::string& error) {
  namespace media = platform::media;
  // The chunk was most likely exported while it was recorded: once that export has ended, a
  // file that holds the whole chunk is the export. Anything else is exported again over it.
  media::LiveExport::wait_until_settled(output_path);
  if (media::MovieExporter::check_export(source_path, output_path)) return true;
  auto status = media::MovieExporter::export_movie(source_path, output_path);
  if (!status) error = status.error;
  return status.ok;
}

}  // namespace quorbly
