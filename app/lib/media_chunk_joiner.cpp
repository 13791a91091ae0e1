/*
 * Forwards the ChunkJoiner calls to the shared media module. Each status becomes a bool, and its
 * error text is copied out only on failure.
 */
#include "app/lib/media_chunk_joiner.h"

#include <filesystem>

#include "platform/media/media_module.h"

namespace quorbly {

MediaChunkJoiner::MediaChunkJoiner(std::shared_ptr<platform::media::MediaModule> media)
    : media_(std::move(media)) {}

bool MediaChunkJoiner::is_exportable(const std::string& path, std::string& error) {
  auto status = media_->has_picture(path);
  if (!status) error = status.error;
  return status.ok;
}

bool MediaChunkJoiner::join(const std::vector<std::string>& paths, const std::string& output_path,
                            std::string& error) {
  // The media layer takes filesystem paths, so the strings are converted one by one, keeping their
  // order.
  const std::vector<std::filesystem::path> parts(paths.begin(), paths.end());
  auto status = media_->join(parts, output_path);
  if (!status) error = status.error;
  return status.ok;
}

}  // namespace quorbly
