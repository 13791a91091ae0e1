#pragma once

#include <string>

#include "app/lib/chunk_exporter.h"

namespace quorbly {

// The application's chunk exporter: FFmpeg, 720p H.264 + AAC with fast start.
class MediaChunkExporter final : public ChunkExporter {
 public:
  bool can_export(const std::string& source_path, std::string& error) override;
  bool export_chunk(const std::string& source_path, const std::string& output_path,
                    std::string& error) override;
};

}  // namespace quorbly
