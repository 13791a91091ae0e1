/*
 * Adapts the web service's upload client to the chunk uploader's interface, making that client
 * once from the session on first use and passing reachability through to the host watcher.
 */
#include "app/lib/upload_api_client.h"

#include "app/api/upload_api.h"
#include "platform/net/reachability.h"

namespace quorbly {

UploadApiClient::UploadApiClient(const UserSession& session) : session_(session) {}

UploadApiClient::~UploadApiClient() = default;

UploadAPI& UploadApiClient::api() {
  // call_once builds the client exactly once even when threads race into this method.
  std::call_once(made_, [this] { api_ = std::make_unique<UploadAPI>(session_); });
  return *api_;
}

void UploadApiClient::upload_video_chunk(const std::shared_ptr<VideoChunk>& chunk,
                                         Progress progress, Completion completion) {
  api().upload_video_chunk(chunk, std::move(progress),
                           [completion = std::move(completion)](bool success) {
                             // Success carries an empty message; only a failure gets text.
                             completion(success, success ? "" : "the upload did not succeed");
                           });
}

bool UploadApiClient::is_reachable() {
  return api().is_reachable();
}

void UploadApiClient::check_reachability(std::function<void()> then) {
  api().reachability()->check_now([then = std::move(then)](bool) { then(); });
}

std::string UploadApiClient::reachability_changed_notification() const {
  return platform::net::kReachabilityChangedNotification;
}

}  // namespace quorbly
