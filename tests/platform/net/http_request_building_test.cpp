#include <gtest/gtest.h>

#include "platform/net/http_client.h"

namespace platform::net {
namespace {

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
    auto request = client.build_request(method, "screencasts", {{"page", 2}, {"q", "a b"}});
    EXPECT_EQ(request.url, "https://service.example/api/screencasts?page=2&q=a%20b") << method;
    EXPECT_FALSE(request.has_body);
    EXPECT_EQ(request.headers.size(), 2u);
  }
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
    EXPECT_EQ(request.body, "email=e%40x.io&password=p%26w");
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[2], std::make_pair(std::string("Content-Type"), kForm));
  }
}

TEST(HttpRequestBuilding, NoParametersMeansNeitherQueryNorBody) {
  auto client = make_client();
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    auto request = client.build_request(method, "sso_tokens", nullptr);
    EXPECT_EQ(request.url, "https://service.example/api/sso_tokens");
    EXPECT_FALSE(request.has_body);
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(request.headers.size(), 2u);
  }
}

}  // namespace
}  // namespace platform::net
