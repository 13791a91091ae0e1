#pragma once

#include <string>

#include "platform/net/http_request.h"

namespace platform::net {

// What came back for one request. A transport failure (no connection, time-out, refused
// address, reply too large) leaves `error` set; otherwise the status and body are the server's.
struct HttpResponse {
  int status = 0;
  std::string url;
  HeaderList headers;
  std::string content_type;
  std::string body;
  std::string error;
  std::size_t uploaded_bytes = 0;

  bool transport_failed() const { return !error.empty(); }
  // One line naming the address and status (or the failure), for logs. Never holds the
  // request's headers.
  std::string description() const;
  // The value of a reply header (case-insensitive name), or empty.
  std::string header(const std::string& name) const;
};

}  // namespace platform::net
