#include "app/lib/chunk_upload_client.h"

#include <mutex>

namespace quorbly {

std::shared_ptr<ChunkUploadClient> make_upload_api_client();

namespace {
std::mutex client_mutex;
std::shared_ptr<ChunkUploadClient> client;
}  // namespace

ChunkUploadClient& ChunkUploadClient::shared() {
  std::lock_guard lock(client_mutex);
  if (!client) client = make_upload_api_client();
  return *client;
}

void ChunkUploadClient::set_shared(std::shared_ptr<ChunkUploadClient> replacement) {
  std::lock_guard lock(client_mutex);
  client = std::move(replacement);
}

}  // namespace quorbly
