/*
 * Gives ChunkExporter a process-wide instance through a service slot that is handed the media
 * exporter factory; shared() returns it and set_shared() swaps it.
 */
#include "app/lib/chunk_exporter.h"

#include "platform/core/service_slot.h"

namespace quorbly {

std::shared_ptr<ChunkExporter> make_media_chunk_exporter();

namespace {
platform::core::ServiceSlot<ChunkExporter> exporter(make_media_chunk_exporter);
}  // namespace

std::shared_ptr<ChunkExporter> ChunkExporter::shared() {
  return exporter.hold();
}

void ChunkExporter::set_shared(std::shared_ptr<ChunkExporter> replacement) {
  exporter.set(std::move(replacement));
}

}  // namespace quorbly
