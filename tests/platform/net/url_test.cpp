/*
 * Tests Url::parse and the transport rules. Parsing lowercases scheme and host, fills in the
 * default port, strips IPv6 brackets and refuses anything that is not an absolute address. Plain
 * http is allowed only to loopback hosts.
 */
#include "platform/net/url.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

TEST(Url, TakesAnAbsoluteAddressApart) {
  auto url = Url::parse("HTTPS://Example.COM/watch/1?a=b");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "example.com");
  // No port is written, so 443 comes from the https scheme.
  EXPECT_EQ(url->port(), 443);
  EXPECT_TRUE(url->has_query());
  auto plain = Url::parse("http://0.0.0.0:5000/api/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port(), 5000);
  EXPECT_FALSE(plain->has_query());
  auto v6 = Url::parse("http://[::1]:8080/");
  ASSERT_TRUE(v6);
  // The brackets are stripped from the IPv6 host.
  EXPECT_EQ(v6->host(), "::1");
}

TEST(Url, RefusesWhatIsNoAbsoluteAddress) {
  // Each text here lacks a scheme or a host, or holds a space.
  for (const char* text : {"", "watch/1", "/watch", "http://", "not a url", "https://a b/"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

struct TransportCase {
  const char* text;
  bool http_or_https;
  bool allowed;
};

TEST(Url, PlainHttpOnlyToThisComputer) {
  const TransportCase cases[] = {
      {"https://example.com/", true, true},
      {"http://example.com/", true, false},
      {"http://127.0.0.1:5000/", true, true},
      {"http://127.8.9.1/", true, true},
      {"http://localhost/", true, true},
      {"http://0.0.0.0:5000/", true, true},
      {"http://[::1]/", true, true},
      {"http://128.0.0.1/", true, false},
      {"file:///etc/passwd", false, false},
      {"ftp://example.com/x", false, false},
      {"javascript://x/%0aalert(1)", false, false},
  };
  // A text that Url::parse refuses passes only if its case is marked not allowed, so non-http
  // schemes may be refused either by the parser or by the transport check.
  for (const auto& c : cases) {
    auto url = Url::parse(c.text);
    if (!url) {
      EXPECT_FALSE(c.allowed) << c.text;
      continue;
    }
    EXPECT_EQ(url->is_http_or_https(), c.http_or_https) << c.text;
    EXPECT_EQ(url->is_allowed_transport(), c.allowed) << c.text;
  }
}

}  // namespace
}  // namespace platform::net
