/*
 * Gives ChunkJoiner a process-wide instance through a service slot that is handed the media joiner
 * factory; shared() returns it and set_shared() swaps it.
 */
#include "app/lib/chunk_joiner.h"

#include "platform/core/service_slot.h"

namespace quorbly {

std::shared_ptr<ChunkJoiner> make_media_chunk_joiner();

namespace {
platform::core::ServiceSlot<ChunkJoiner> joiner(make_media_chunk_joiner);
}  // namespace

std::shared_ptr<ChunkJoiner> ChunkJoiner::shared() {
  return joiner.hold();
}

void ChunkJoiner::set_shared(std::shared_ptr<ChunkJoiner> replacement) {
  joiner.set(std::move(replacement));
}

}  // namespace quorbly
