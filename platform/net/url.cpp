/*
 * Wraps libcurl's URL parser to split an absolute address into a lower-case scheme and host, its
 * port, and whether it has a query. It also decides which schemes and hosts count as an allowed
 * transport.
 */
#include "platform/net/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "platform/net/curl_handles.h"

namespace platform::net {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
  // curl allocates the part's text; CurlString takes ownership of it so it is released after the
  // copy.
  CurlString owned(raw);
  return std::string(owned.get());
}

}  // namespace

std::optional<Url> Url::parse(const std::string& text) {
  ensure_curl_initialised();
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  CurlUrl handle(curl_url());
  if (!handle) return std::nullopt;
  // No guessing of a missing scheme: only absolute addresses are accepted.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto host = part(handle.get(), CURLUPART_HOST);
  // With CURLU_DEFAULT_PORT, an address without a port gets its scheme's default, e.g. 443 for
  // https.
  auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty()) return std::nullopt;
  Url url;
  url.text_ = text;
  url.scheme_ = lower(*scheme);
  url.host_ = lower(*host);
  // An IPv6 host such as "[::1]" is stored as "::1", the form is_loopback_host recognises.
  if (url.host_.size() > 2 && url.host_.front() == '[' && url.host_.back() == ']') {
    url.host_ = url.host_.substr(1, url.host_.size() - 2);
  }
  url.port_ = port ? std::atoi(port->c_str()) : 0;
  url.has_query_ = part(handle.get(), CURLUPART_QUERY).has_value();
  return url;
}

bool Url::is_loopback_host(const std::string& host) {
  const std::string name = lower(host);
  if (name == "localhost" || name == "::1" || name == "0.0.0.0") return true;
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) == 1) {
    return (ntohl(address.s_addr) >> 24) == 127;
  }
  return false;
}

bool Url::is_allowed_transport() const {
  return scheme_ == "https" || (scheme_ == "http" && is_loopback_host(host_));
}

}  // namespace platform::net
