// The application's chunk joiner: FFmpeg, stream copy with fast start.
#include <filesystem>

#include "app/lib/chunk_joiner.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_joiner.h"

namespace quorbly {

namespace {

class MediaChunkJoiner final : public ChunkJoiner {
 public:
  bool is_exportable(const std::string& path, std::string& error) override {
    auto status = platform::media::MediaProbe::has_picture(path);
    if (!status) error = status.error;
    return status.ok;
  }

  bool join(const std::vector<std::string>& paths, const std::string& output_path,
            std::string& error) override {
    const std::vector<std::filesystem::path> parts(paths.begin(), paths.end());
    auto status = platform::media::MovieJoiner::join(parts, output_path);
    if (!status) error = status.error;
    return status.ok;
  }
};

}  // namespace

std::shared_ptr<ChunkJoiner> make_media_chunk_joiner() {
  return std::make_shared<MediaChunkJoiner>();
}

}  // namespace quorbly
