#include "app/lib/media_chunk_joiner.h"

#include <filesystem>

#include "platform/media/media_probe.h"
#include "platform/media/movie_joiner.h"

namespace quorbly {

bool MediaChunkJoiner::is_exportable(const std::string& path, std::string& error) {
  auto status = platform::media::MediaProbe::has_picture(path);
  if (!status) error = status.error;
  return status.ok;
}

bool MediaChunkJoiner::join(const std::vector<std::string>& paths, const std::string& output_path,
                            std::string& error) {
  const std::vector<std::filesystem::path> parts(paths.begin(), paths.end());
  auto status = platform::media::MovieJoiner::join(parts, output_path);
  if (!status) error = status.error;
  return status.ok;
}

}  // namespace quorbly
