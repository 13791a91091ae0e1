#pragma once

#include <optional>
#include <string>

namespace platform::net {

// An absolute http(s) address taken apart by libcurl's URL parser.
class Url {
 public:
  // Nothing when the text is no absolute address with a host.
  static std::optional<Url> parse(const std::string& text);

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // lower case, no brackets
  int port() const { return port_; }                     // the scheme's default when not given
  bool has_query() const { return has_query_; }
  bool is_http_or_https() const { return scheme_ == "http" || scheme_ == "https"; }

  // Whether the host is this computer: localhost, 127.0.0.0/8, ::1 or 0.0.0.0.
  static bool is_loopback_host(const std::string& host);
  // https anywhere, or plain http to this computer only.
  bool is_allowed_transport() const;

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  int port_ = 0;
  bool has_query_ = false;
};

}  // namespace platform::net
