#include "app/lib/chunk_exporter.h"

#include <mutex>

namespace quorbly {

std::shared_ptr<ChunkExporter> make_media_chunk_exporter();

namespace {
std::mutex exporter_mutex;
std::shared_ptr<ChunkExporter> exporter;
}  // namespace

ChunkExporter& ChunkExporter::shared() {
  std::lock_guard lock(exporter_mutex);
  if (!exporter) exporter = make_media_chunk_exporter();
  return *exporter;
}

void ChunkExporter::set_shared(std::shared_ptr<ChunkExporter> replacement) {
  std::lock_guard lock(exporter_mutex);
  exporter = std::move(replacement);
}

}  // namespace quorbly
