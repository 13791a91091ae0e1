#pragma once

#include <memory>
#include <string>

#include "app/lib/chunk_exporter.h"

namespace platform::media {
class MediaModule;
}

namespace quorbly {

// The application's chunk exporter: 720p H.264 + AAC with fast start, through the media layer.
class MediaChunkExporter final : public ChunkExporter {
 public:
  explicit MediaChunkExporter(std::shared_ptr<platform::media::MediaModule> media);
  bool can_export(const std::string& source_path, std::string& error) override;
  bool export_chunk(const std::string& source_path, const std::string& output_path,
                    std::string& error) override;

 private:
  const std::shared_ptr<platform::media::MediaModule> media_;
};

}  // namespace quorbly
