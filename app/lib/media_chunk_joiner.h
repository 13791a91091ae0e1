#pragma once

#include <string>
#include <vector>

#include "app/lib/chunk_joiner.h"

namespace quorbly {

// The application's chunk joiner: FFmpeg, stream copy with fast start.
class MediaChunkJoiner final : public ChunkJoiner {
 public:
  bool is_exportable(const std::string& path, std::string& error) override;
  bool join(const std::vector<std::string>& paths, const std::string& output_path,
            std::string& error) override;
};

}  // namespace quorbly
