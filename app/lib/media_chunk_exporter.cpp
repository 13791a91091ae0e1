/*
 * Forwards the ChunkExporter calls to the shared media module. Each status becomes a bool, and its
 * error text is copied out only on failure.
 */
#include "app/lib/media_chunk_exporter.h"

#include "platform/media/media_module.h"

namespace quorbly {

MediaChunkExporter::MediaChunkExporter(std::shared_ptr<platform::media::MediaModule> media)
    : media_(std::move(media)) {}

// When the check passes, `error` is left as it was, so read it only after a false return.
bool MediaChunkExporter::can_export(const std::string& source_path, std::string& error) {
  auto status = media_->has_picture(source_path);
  if (!status) error = status.error;
  return status.ok;
}

bool MediaChunkExporter::export_chunk(const std::string& source_path,
                                      const std::string& output_path, std::string& error) {
  auto status = media_->export_chunk(source_path, output_path);
  if (!status) error = status.error;
  return status.ok;
}

}  // namespace quorbly
