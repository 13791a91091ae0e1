/*
 * Builds requests for a JSON web service from a base URL, default headers and form-encoded
 * parameters, and hands them to the shared network thread. Asynchronous sends report progress and
 * completion through the client's serial delegate queue, which decodes the reply with JsonReply
 * and then posts the completion to the main queue. Uploads size their time limits from the files
 * on disk before sending, while perform_blocking skips the queues and returns the raw response.
 */
#include "platform/net/http_client.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/core/dispatch.h"
#include "platform/core/event_loop.h"
#include "platform/net/form_encoder.h"
#include "platform/net/json_reply.h"
#include "platform/net/network_thread.h"

namespace platform::net {

HttpTimeouts UploadLimits::for_bytes(std::uint64_t bytes) const {
  // The rate is clamped to at least 1 so a zero or negative setting cannot divide by zero.
  // Example: 10485760 bytes at 2048 per second take 5120 s, so total becomes 60 s plus 5120 s.
  const long rate = std::max(1L, slowest_bytes_per_second);
  const auto sending = std::chrono::duration_cast<core::Duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(rate)));
  HttpTimeouts timeouts;
  timeouts.connect = connect;
  timeouts.total = allowance + sending;
  timeouts.stall = stall;
  // The same rate doubles as the stall threshold, so a transfer slower than the assumed slowest
  // rate for `stall` is abandoned.
  timeouts.stall_bytes_per_second = rate;
  return timeouts;
}

// delegate_queue_ reads options_, which is already initialised because it is declared first.
HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)),
      delegate_queue_(std::make_shared<core::SerialQueue>(options_.delegate_queue_label)) {}

std::string HttpClient::url_for(const std::string& path) const {
  return options_.base_url + path;
}

HttpRequest HttpClient::build_request(const std::string& method, const std::string& path,
                                      const nlohmann::json& parameters) const {
  HttpRequest request;
  request.method = method;
  request.url = url_for(path);
  request.headers = options_.headers;
  request.timeouts = options_.timeouts;
  request.ca_file = options_.ca_file;
  const std::string encoded = FormEncoder::encode(parameters);
  if (!encoded.empty()) {
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
      // A URL that already has a query gets the parameters after "&": "/items?x=1" becomes
      // "/items?x=1&a=2".
      request.url += (request.url.find('?') == std::string::npos ? "?" : "&") + encoded;
    } else {
      // The content type follows the client's own headers; every method not listed above, not only
      // POST and PUT, sends a body.
      request.headers.emplace_back("Content-Type", FormEncoder::kContentType);
      request.body = encoded;
      request.has_body = true;
    }
  }
  return request;
}

void HttpClient::get(const std::string& path, const nlohmann::json& parameters,
                     Completion completion) {
  request("GET", path, parameters, std::move(completion));
}

void HttpClient::post(const std::string& path, const nlohmann::json& parameters,
                      Completion completion) {
  request("POST", path, parameters, std::move(completion));
}

void HttpClient::put(const std::string& path, const nlohmann::json& parameters,
                     Completion completion) {
  request("PUT", path, parameters, std::move(completion));
}

void HttpClient::delete_(const std::string& path, const nlohmann::json& parameters,
                         Completion completion) {
  request("DELETE", path, parameters, std::move(completion));
}

void HttpClient::request(const std::string& method, const std::string& path,
                         const nlohmann::json& parameters, Completion completion) {
  send(build_request(method, path, parameters), nullptr, std::move(completion));
}

void HttpClient::upload(const std::string& path, const HeaderList& headers,
                        std::vector<MultipartPart> parts, Progress progress,
                        Completion completion) {
  // Null parameters encode to nothing, so the multipart parts are the only body.
  HttpRequest request = build_request("POST", path, nullptr);
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  std::uint64_t bytes = 0;
  for (const auto& part : parts) {
    // Only file parts count towards the time limits; text fields add nothing.
    if (!part.is_file()) continue;
    std::error_code error;
    const auto size = std::filesystem::file_size(part.file_path, error);
    if (!error) bytes += size;  // an unreadable file fails the request itself
  }
  request.multipart = std::move(parts);
  request.timeouts = options_.upload_limits.for_bytes(bytes);
  send(std::move(request), std::move(progress), std::move(completion));
}

HttpResponse HttpClient::perform_blocking(HttpRequest request) {
  HttpResponse response = NetworkThread::shared().perform_blocking(std::move(request));
  if (options_.transport_failed && response.transport_failed()) options_.transport_failed();
  return response;
}

void HttpClient::send(HttpRequest request, Progress progress, Completion completion) {
  // Every task holds the queue by shared pointer, so it outlives the client while requests are in
  // flight.
  auto queue = delegate_queue_;
  NetworkThread::Progress on_progress;
  if (progress) {
    on_progress = [queue, progress = std::move(progress)](std::int64_t sent) {
      // The report is posted, not run, on the network thread; each task gets its own copy of the
      // handler.
      queue->async([progress, sent] { progress(sent); });
    };
  }
  // The completion passes through the delegate queue so that it follows every progress report
  // of its request; the reply is decoded there, off the main thread.
  auto on_complete = [queue, completion = std::move(completion),
                      transport_failed = options_.transport_failed](HttpResponse response) mutable {
    queue->async([completion = std::move(completion),
                  transport_failed = std::move(transport_failed),
                  response = std::move(response)]() mutable {
      // The failure hook runs even when no completion was given.
      if (transport_failed && response.transport_failed()) transport_failed();
      // Held by shared pointer so the main-queue task captures a pointer rather than a copy of the
      // whole reply.
      auto result = std::make_shared<HttpResult>(JsonReply::decode(std::move(response)));
      if (!completion) return;
      core::DispatchQueue::main().async([completion, result] { completion(*result); });
    });
  };
  NetworkThread::shared().perform(std::move(request), std::move(on_progress),
                                  std::move(on_complete));
}

}  // namespace platform::net
