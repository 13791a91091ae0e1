#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_response.h"

namespace platform::net {

// The outcome of a request to a JSON web service.
struct HttpResult {
  bool success = false;
  std::optional<nlohmann::json> reply;  // the decoded body; none for an empty body
  std::string error;                    // on failure: what went wrong, fit for a log line
  HttpResponse response;
};

// The reply rule of a JSON web service: a success is a status from 200 to 299 whose body is
// empty (or one blank) or valid JSON of a JSON content type ("application/json", "text/json",
// "text/javascript"). Anything else, and every transport failure, is a failure. A body nested
// deeper than core::kMaxJsonDepth counts as invalid JSON (core::parse_json).
class JsonReply {
 public:
  static HttpResult decode(HttpResponse response);
  static bool is_json_content_type(const std::string& content_type);
  // The lower-case reason phrase of a status ("internal server error"), or "unknown status".
  static std::string reason_phrase(int status);
};

}  // namespace platform::net
