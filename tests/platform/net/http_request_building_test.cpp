/*
 * Tests that HttpClient::build_request joins a relative path onto the base URL and places its
 * parameters by method: in the query for GET, HEAD and DELETE, or in a form-encoded body with an
 * added Content-Type header for POST and PUT. They also test that UploadLimits::for_bytes
 * stretches the overall upload limit in proportion to the bytes sent.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/net/http_client.h"

namespace platform::net {
namespace {

// The base URL ends in a slash and there are two default headers, so a header count of 2 means
// nothing was added and 3 means Content-Type was appended.
HttpClient make_client() {
  HttpClientOptions options;
  options.base_url = "https://service.example/api/";
  options.headers = {{"Accept", "application/json"}, {"User-Agent", "App v1"}};
  return HttpClient(options);
}

const std::string kForm = "application/x-www-form-urlencoded; charset=utf-8";

TEST(HttpRequestBuilding, ParametersGoIntoTheQueryForGetHeadDelete) {
  auto client = make_client();
  for (const char* method : {"GET", "HEAD", "DELETE"}) {
    // A space is percent-encoded as %20 rather than as a plus sign.
    auto request = client.build_request(method, "screencasts", {{"page", 2}, {"q", "a b"}});
    EXPECT_EQ(request.url, "https://service.example/api/screencasts?page=2&q=a%20b") << method;
    EXPECT_FALSE(request.has_body);
    EXPECT_EQ(request.headers.size(), 2u);
  }
  // When the path already has a query, the parameters are appended after it with & instead of a
  // second ?.
  auto with_query = client.build_request("GET", "x?y=1", {{"z", 2}});
  EXPECT_EQ(with_query.url, "https://service.example/api/x?y=1&z=2");
}

TEST(HttpRequestBuilding, ParametersFormTheBodyForPostAndPut) {
  auto client = make_client();
  for (const char* method : {"POST", "PUT"}) {
    auto request = client.build_request(method, "sessions/authenticate",
                                        {{"password", "p&w"}, {"email", "e@x.io"}});
    EXPECT_EQ(request.url, "https://service.example/api/sessions/authenticate");
    EXPECT_TRUE(request.has_body);
    // The pairs come out in key order, email before password, even though password was given
    // first; @ and & are percent-encoded so they cannot be read as separators.
    EXPECT_EQ(request.body, "email=e%40x.io&password=p%26w");
    ASSERT_EQ(request.headers.size(), 3u);
    // Content-Type comes after the client's own headers.
    EXPECT_EQ(request.headers[2], std::make_pair(std::string("Content-Type"), kForm));
  }
}

TEST(HttpRequestBuilding, NoParametersMeansNeitherQueryNorBody) {
  auto client = make_client();
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    // With nullptr, even POST and PUT get no body and no Content-Type header.
    auto request = client.build_request(method, "sso_tokens", nullptr);
    EXPECT_EQ(request.url, "https://service.example/api/sso_tokens");
    EXPECT_FALSE(request.has_body);
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(request.headers.size(), 2u);
  }
}

TEST(UploadLimits, TheTimeAllowedGrowsWithTheBytesSentAtTheSlowestRate) {
  UploadLimits limits;
  limits.connect = std::chrono::seconds(5);
  limits.allowance = std::chrono::seconds(60);
  limits.stall = std::chrono::seconds(20);
  limits.slowest_bytes_per_second = 2048;
  // Total is the allowance plus the bytes at the slowest rate: 1024 bytes at 2048 B/s adds 0.5 s,
  // giving 60.5 s; 2048 × 600 bytes adds 600 s, giving 660 s.
  const struct {
    std::uint64_t bytes;
    core::Duration total;
  } cases[] = {
      {0, std::chrono::seconds(60)},
      {1024, std::chrono::milliseconds(60500)},
      {2048 * 600, std::chrono::seconds(660)},
  };
  for (const auto& c : cases) {
    const HttpTimeouts timeouts = limits.for_bytes(c.bytes);
    EXPECT_EQ(timeouts.total, c.total) << c.bytes;
    EXPECT_EQ(timeouts.connect, std::chrono::seconds(5));
    EXPECT_EQ(timeouts.stall, std::chrono::seconds(20));
    EXPECT_EQ(timeouts.stall_bytes_per_second, 2048) << "a real minimum rate, not one byte";
  }
}

TEST(UploadLimits, UploadsAreNeverWithoutAnOverallLimit) {
  // Even default limits give a positive total and a stall rate above one byte per second.
  EXPECT_GT(UploadLimits().for_bytes(0).total, core::Duration::zero());
  EXPECT_GT(UploadLimits().for_bytes(0).stall_bytes_per_second, 1);
}

}  // namespace
}  // namespace platform::net
