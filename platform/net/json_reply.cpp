/*
 * Applies the JSON service's reply rule to a raw response: decode runs its checks in a fixed
 * order, and the first that fails sets the error and returns, keeping the whole response in the
 * result. Content types are compared by media type alone, and status codes become short phrases
 * for the error text.
 */
#include "platform/net/json_reply.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/core/json_text.h"

namespace platform::net {

namespace {

std::string media_type(const std::string& content_type) {
  // Parameters after ';' are dropped, then all spaces and case: "Application/JSON ; charset=utf-8"
  // becomes "application/json".
  std::string type = content_type.substr(0, content_type.find(';'));
  type.erase(
      std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }),
      type.end());
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

}  // namespace

bool JsonReply::is_json_content_type(const std::string& content_type) {
  const std::string type = media_type(content_type);
  return type == "application/json" || type == "text/json" || type == "text/javascript";
}

std::string JsonReply::reason_phrase(int status) {
  static const std::map<int, std::string> phrases = {
      {400, "bad request"},
      {401, "unauthorized"},
      {403, "forbidden"},
      {404, "not found"},
      {405, "method not allowed"},
      {408, "request timed out"},
      {409, "conflict"},
      {410, "no longer exists"},
      {413, "request too large"},
      {422, "unprocessable entity"},
      {429, "too many requests"},
      {500, "internal server error"},
      {501, "unimplemented"},
      {502, "bad gateway"},
      {503, "service unavailable"},
      {504, "gateway timed out"},
  };
  // Listed codes take their own phrase; others fall back by class, so 418 gives "client error" and
  // 302 "redirected".
  if (auto found = phrases.find(status); found != phrases.end()) return found->second;
  if (status >= 300 && status < 400) return "redirected";
  if (status >= 400 && status < 500) return "client error";
  if (status >= 500 && status < 600) return "server error";
  return "unknown status";
}

HttpResult JsonReply::decode(HttpResponse response) {
  HttpResult result;
  result.response = std::move(response);
  const HttpResponse& r = result.response;
  if (r.transport_failed()) {
    result.error = r.error;
    return result;
  }
  // Any status outside 2xx fails before the body or its content type is looked at, even if the
  // body is JSON.
  if (r.status < 200 || r.status > 299) {
    result.error =
        "Request failed: " + reason_phrase(r.status) + " (" + std::to_string(r.status) + ")";
    return result;
  }
  // An empty or one-blank body succeeds whatever its content type, and reply stays none.
  if (r.body.empty() || r.body == " ") {
    result.success = true;
    return result;
  }
  if (!is_json_content_type(r.content_type)) {
    result.error = "Request failed: unacceptable content-type: " +
                   (r.content_type.empty() ? std::string("none") : r.content_type);
    return result;
  }
  auto decoded = core::parse_json(r.body);
  // Valid JSON with a wrong content type never gets here; only the parser's rejection lands in
  // this branch.
  if (decoded.is_discarded()) {
    result.error = "The reply could not be read: it is not valid JSON";
    return result;
  }
  result.success = true;
  result.reply = std::move(decoded);
  return result;
}

}  // namespace platform::net
