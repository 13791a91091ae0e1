#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/event_loop.h"

namespace platform::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Every request has limits: time to connect, time for the whole exchange (zero: none) and the
// longest stretch (whole seconds, at least one) in which fewer than `stall_bytes_per_second`
// move either way.
struct HttpTimeouts {
  core::Duration connect = std::chrono::seconds(15);
  core::Duration total = std::chrono::seconds(60);
  core::Duration stall = std::chrono::seconds(30);
  long stall_bytes_per_second = 1;
};

// One part of a multipart/form-data body: a text field, or a file streamed from disk while the
// request is sent (never read into memory as a whole).
struct MultipartPart {
  std::string name;
  std::string value;
  std::string file_path;  // set for a file part
  std::string file_name;
  std::string content_type;

  static MultipartPart field(std::string name, std::string value) {
    return {std::move(name), std::move(value), {}, {}, {}};
  }
  static MultipartPart file(std::string name, std::string path, std::string file_name,
                            std::string content_type) {
    return {std::move(name), {}, std::move(path), std::move(file_name), std::move(content_type)};
  }
  bool is_file() const { return !file_path.empty(); }
};

struct HttpRequest {
  std::string method = "GET";  // GET, HEAD, POST, PUT, DELETE
  std::string url;
  HeaderList headers;  // sent in this order
  std::string body;    // with its Content-Type among the headers
  bool has_body = false;
  std::vector<MultipartPart> multipart;  // non-empty: a multipart/form-data body
  HttpTimeouts timeouts;
  std::size_t max_response_bytes = 16 * 1024 * 1024;
  int max_redirects = 0;  // redirects are followed only over https
  std::string ca_file;    // trusted authorities (PEM); empty: the system's store
};

}  // namespace platform::net
