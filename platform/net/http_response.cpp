/*
 * Log text and case-insensitive header lookup for a received response.
 */
#include "platform/net/http_response.h"

#include <strings.h>

namespace platform::net {

std::string HttpResponse::description() const {
  if (transport_failed()) return "<no response from " + url + ": " + error + ">";
  std::string text = "<response " + url + " status " + std::to_string(status);
  if (!content_type.empty()) text += " content-type " + content_type;
  text += " length " + std::to_string(body.size()) + ">";
  return text;
}

std::string HttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // When a name repeats, the first matching header wins.
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

}  // namespace platform::net
