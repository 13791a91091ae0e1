#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/serial_queue.h"
#include "platform/net/http_request.h"
#include "platform/net/http_response.h"

namespace platform::net {

struct HttpResult;

// The limits of an upload, whose length is its files': the whole exchange may take `allowance`
// plus the time the files take at `slowest_bytes_per_second`, and an upload moving slower than
// that for `stall` long (a server dripping its answer, say) is given up too.
struct UploadLimits {
  core::Duration connect = std::chrono::seconds(15);
  core::Duration allowance = std::chrono::seconds(60);
  core::Duration stall = std::chrono::seconds(30);
  long slowest_bytes_per_second = 2048;

  HttpTimeouts for_bytes(std::uint64_t bytes) const;
};

struct HttpClientOptions {
  std::string base_url;  // request paths are appended to it
  HeaderList headers;    // sent with every request, in this order
  HttpTimeouts timeouts;
  UploadLimits upload_limits;
  std::string ca_file;  // trusted authorities (PEM); empty: the system's store
  std::string delegate_queue_label = "platform.net.http_client.delegate";
  // Called for every request that got no response at all (the host could not be reached, the
  // connection broke, time ran out): on the delegate queue, or for perform_blocking on the
  // calling thread.
  std::function<void()> transport_failed;
};

// A client of a JSON web service: form-encoded parameters, JSON replies (JsonReply's rule),
// streamed multipart uploads. Requests run on the network thread; upload progress is reported
// on the client's delegate queue (a serial queue) and every completion on the main queue, after
// the last progress report of its request. A request keeps running when its client is dropped.
class HttpClient {
 public:
  using Completion = std::function<void(const HttpResult& result)>;
  using Progress = std::function<void(std::int64_t sent)>;

  explicit HttpClient(HttpClientOptions options);

  void get(const std::string& path, const nlohmann::json& parameters, Completion completion);
  void post(const std::string& path, const nlohmann::json& parameters, Completion completion);
  void put(const std::string& path, const nlohmann::json& parameters, Completion completion);
  void delete_(const std::string& path, const nlohmann::json& parameters, Completion completion);
  // GET, HEAD and DELETE put the parameters into the query; POST and PUT into a form body.
  // Null or an empty map sends neither.
  void request(const std::string& method, const std::string& path, const nlohmann::json& parameters,
               Completion completion);

  // A multipart/form-data POST; `headers` follow the client's own. Progress reports add up to the
  // size of the files sent. Its time limits follow the size of its files (UploadLimits).
  void upload(const std::string& path, const HeaderList& headers, std::vector<MultipartPart> parts,
              Progress progress, Completion completion);

  // Sends a request as given and waits for its response on the calling thread (never the main or
  // the network thread); nothing of the reply is decoded.
  HttpResponse perform_blocking(HttpRequest request);

  // The request as it would be sent (for tests and for callers that send it themselves).
  HttpRequest build_request(const std::string& method, const std::string& path,
                            const nlohmann::json& parameters) const;
  std::string url_for(const std::string& path) const;
  const HttpClientOptions& options() const { return options_; }
  core::DispatchQueue& delegate_queue() { return *delegate_queue_; }

 private:
  void send(HttpRequest request, Progress progress, Completion completion);

  HttpClientOptions options_;
  std::shared_ptr<core::SerialQueue> delegate_queue_;
};

}  // namespace platform::net
