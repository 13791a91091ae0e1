/*
 * Gives ChunkUploadClient a process-wide instance through a service slot that is handed the upload
 * API client factory; shared() returns it and set_shared() swaps it in.
 */
#include "app/lib/chunk_upload_client.h"

#include "platform/core/service_slot.h"

namespace quorbly {

std::shared_ptr<ChunkUploadClient> make_upload_api_client();

namespace {
platform::core::ServiceSlot<ChunkUploadClient> client(make_upload_api_client);
}  // namespace

std::shared_ptr<ChunkUploadClient> ChunkUploadClient::shared() {
  return client.hold();
}

void ChunkUploadClient::set_shared(std::shared_ptr<ChunkUploadClient> replacement) {
  client.set(std::move(replacement));
}

}  // namespace quorbly
