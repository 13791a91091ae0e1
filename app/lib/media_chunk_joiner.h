#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/lib/chunk_joiner.h"

namespace platform::media {
class MediaModule;
}

namespace quorbly {

// The application's chunk joiner: stream copy with fast start, through the media layer.
class MediaChunkJoiner final : public ChunkJoiner {
 public:
  explicit MediaChunkJoiner(std::shared_ptr<platform::media::MediaModule> media);
  bool is_exportable(const std::string& path, std::string& error) override;
  bool join(const std::vector<std::string>& paths, const std::string& output_path,
            std::string& error) override;

 private:
  const std::shared_ptr<platform::media::MediaModule> media_;
};

}  // namespace quorbly
