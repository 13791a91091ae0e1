/*
 * Uploads one chunk per call as a multipart POST, gated by a counting semaphore of
 * kSimultaneousUploads slots. semaphore and session_manager each build their object once per
 * instance with call_once. The result handler frees the slot first and, on a transport failure,
 * asks the host watcher to check again before reporting. Failures are logged with the client's
 * error, the response and a truncated reply.
 */
#include "app/api/upload_api.h"

#include "app/lib/config.h"
#include "platform/core/log.h"
#include "platform/net/json_reply.h"
#include "platform/net/reachability.h"

namespace quorbly {

namespace {
// A reply is quoted in the log only so far: enough to recognise it, not a page of it.
constexpr size_t kLoggedReplyLength = 200;

std::string reply_description(const platform::net::HttpResult& result) {
  // Prefers the parsed JSON reply, else the raw body, each cut to kLoggedReplyLength characters.
  if (result.reply) return result.reply->dump().substr(0, kLoggedReplyLength);
  if (!result.response.body.empty()) return result.response.body.substr(0, kLoggedReplyLength);
  return "(no reply)";
}
}  // namespace

platform::core::Semaphore& UploadAPI::semaphore() {
  std::call_once(semaphore_once_, [this] {
    semaphore_ = std::make_shared<platform::core::Semaphore>(kSimultaneousUploads);
  });
  return *semaphore_;
}

std::shared_ptr<platform::net::HttpClient> UploadAPI::session_manager() {
  std::call_once(session_once_, [this] {
    platform::net::HttpClientOptions options;
    options.base_url = base_url();
    options.ca_file = Config::settings().ca_file;
    options.delegate_queue_label = "org.quorbly.upload_api.delegate_queue";
    options.upload_limits = limits_;
    options.transport_failed = probe_on_transport_failure();
    session_manager_ = std::make_shared<platform::net::HttpClient>(std::move(options));
  });
  return session_manager_;
}

platform::net::HeaderList UploadAPI::serializer() const {
  // No Accept header; the token in its bare form.
  return {{"User-Agent", user_agent()}, {"Authorization", "Token " + Config::settings().api_token}};
}

void UploadAPI::upload_video_chunk(const std::shared_ptr<VideoChunk>& chunk,
                                   ProgressCallback progress, CompletionCallback completion) {
  if (!chunk) {
    // A null chunk still gets its completion, posted to the main queue to keep the
    // once-on-the-main-queue promise.
    if (completion)
      platform::core::DispatchQueue::main().async([completion] { completion(false); });
    return;
  }
  const int number = chunk->chunk_number();
  std::vector<platform::net::MultipartPart> parts = {
      platform::net::MultipartPart::field("final_chunk",
                                          chunk->is_final_chunk() ? "true" : "false"),
      platform::net::MultipartPart::field("video_chunk[chunk_number]", std::to_string(number)),
      platform::net::MultipartPart::file("video", chunk->compressed_file_path(),
                                         chunk->compressed_file_name(), "video/mp4")};
  // The screencast id is escaped so it stays one path segment.
  const std::string path =
      "screencasts/" + path_segment(chunk->screencast_id()) + "/video_chunks.json";
  auto headers = serializer();
  auto client = session_manager();
  // Called for its call_once effect; the handler then captures the shared pointer, so the
  // semaphore lives as long as the upload runs.
  semaphore();  // made once
  auto slots = semaphore_;

  std::weak_ptr<platform::net::Reachability> watcher = reachability();

  // Blocks this thread while kSimultaneousUploads uploads hold slots.
  slots->wait();
  platform::core::trace(std::to_string(number) + " - Uploading");
  client->upload(path, headers, std::move(parts), std::move(progress),
                 [slots, number, completion, watcher](const platform::net::HttpResult& result) {
                   // Signalled before any reporting, so a waiting upload can start while this
                   // one's failure is still being checked.
                   slots->signal();
                   if (!result.success) {
                     platform::core::system_log(result.error);
                     platform::core::system_log(result.response.description());
                     platform::core::system_log(reply_description(result));
                     platform::core::system_log("Failed to upload clip " + std::to_string(number));
                     if (!completion) return;
                     // With no response at all, the failure is told once the host has been looked
                     // at again: whoever retries then knows whether to wait for the connection.
                     auto held = watcher.lock();
                     // A watcher already destroyed, or a failure that did get an HTTP answer,
                     // reports at once.
                     if (result.response.transport_failed() && held) {
                       held->check_now([completion](bool) { completion(false); });
                     } else {
                       completion(false);
                     }
                     return;
                   }
                   platform::core::trace(std::to_string(number) + " - Uploaded");
                   if (completion) completion(true);
                 });
}

}  // namespace quorbly
