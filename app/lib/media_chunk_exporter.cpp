// The application's chunk exporter: FFmpeg, 720p H.264 + AAC with fast start.
#include "app/lib/chunk_exporter.h"
#include "platform/media/live_export.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"

namespace quorbly {

namespace {

class MediaChunkExporter final : public ChunkExporter {
 public:
  bool can_export(const std::string& source_path, std::string& error) override {
    auto status = platform::media::MediaProbe::has_picture(source_path);
    if (!status) error = status.error;
    return status.ok;
  }

  bool export_chunk(const std::string& source_path, const std::string& output_path,
                    std::string& error) override {
    namespace media = platform::media;
    // The chunk was most likely exported while it was recorded: once that export has ended, a
    // file that holds the whole chunk is the export. Anything else is exported again over it.
    media::LiveExport::wait_until_settled(output_path);
    if (media::MovieExporter::check_export(source_path, output_path)) return true;
    auto status = media::MovieExporter::export_movie(source_path, output_path);
    if (!status) error = status.error;
    return status.ok;
  }
};

}  // namespace

std::shared_ptr<ChunkExporter> make_media_chunk_exporter() {
  return std::make_shared<MediaChunkExporter>();
}

}  // namespace quorbly
