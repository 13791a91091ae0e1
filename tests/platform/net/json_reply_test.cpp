/*
 * Table-driven tests of JsonReply::decode, which turns an HttpResponse into an HttpResult. A reply
 * succeeds only when there is no transport error and the status is 200–299. An empty or blank body
 * then succeeds with no decoded value, whatever its content type. Otherwise the content type must
 * be a JSON or JavaScript type, matched case-insensitively and ignoring any parameters. Each
 * failure carries a fixed message: the transport error verbatim, a status description, an
 * unacceptable content type, or JSON that cannot be read.
 */
#include "platform/net/json_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::net {
namespace {

// The fields status, content_type, body and transport_error feed the response, and the three
// fields after them hold the expected result.
struct ReplyCase {
  const char* name;
  int status;
  std::string content_type;
  std::string body;
  std::string transport_error;
  bool success;
  bool has_reply;
  std::string error;  // expected error text (exact), when failing
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplyRule : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyRule, DecidesSuccessAndDecodes) {
  const auto& c = GetParam();
  HttpResponse response;
  response.status = c.status;
  response.content_type = c.content_type;
  response.body = c.body;
  response.error = c.transport_error;
  HttpResult result = JsonReply::decode(response);
  EXPECT_EQ(result.success, c.success);
  EXPECT_EQ(result.reply.has_value(), c.has_reply);
  // On success the error must be empty, so successful rows leave error blank.
  EXPECT_EQ(result.error, c.success ? std::string() : c.error);
}

// 3xx statuses read as redirected and 199 as unknown. A missing content type is reported as none,
// and 100000 nested brackets must fail as invalid JSON rather than decode.
const ReplyCase kReplyCases[] = {
    {"json_200", 200, "application/json", R"({"a":1})", "", true, true, ""},
    {"json_with_charset", 201, "application/json; charset=utf-8", "[1,2]", "", true, true, ""},
    {"text_json", 200, "text/json", "{}", "", true, true, ""},
    {"text_javascript", 299, "text/javascript", "\"x\"", "", true, true, ""},
    {"upper_case_type", 200, "Application/JSON", "{}", "", true, true, ""},
    {"empty_body", 200, "", "", "", true, false, ""},
    {"empty_body_any_type", 204, "text/html", "", "", true, false, ""},
    {"one_blank", 200, "application/json", " ", "", true, false, ""},
    {"html_body", 200, "text/html; charset=utf-8", "<html></html>", "", false, false,
     "Request failed: unacceptable content-type: text/html; charset=utf-8"},
    {"no_content_type", 200, "", "{}", "", false, false,
     "Request failed: unacceptable content-type: none"},
    {"invalid_json", 200, "application/json", "{\"a\":", "", false, false,
     "The reply could not be read: it is not valid JSON"},
    {"server_error", 500, "application/json", "{}", "", false, false,
     "Request failed: internal server error (500)"},
    {"not_found", 404, "text/html", "nope", "", false, false, "Request failed: not found (404)"},
    {"unprocessable", 422, "application/json", R"({"errors":["x"]})", "", false, false,
     "Request failed: unprocessable entity (422)"},
    {"redirect", 302, "", "", "", false, false, "Request failed: redirected (302)"},
    {"below_range", 199, "application/json", "{}", "", false, false,
     "Request failed: unknown status (199)"},
    {"above_range", 300, "application/json", "{}", "", false, false,
     "Request failed: redirected (300)"},
    {"transport_failure", 0, "", "", "Couldn't connect to server", false, false,
     "Couldn't connect to server"},
    {"nested_too_deep", 200, "application/json",
     R"({"user":{"name":)" + std::string(100000, '[') + std::string(100000, ']') + "}}", "", false,
     false, "The reply could not be read: it is not valid JSON"},
};

// Names each instance after its case, for example
// Table/ReplyRule.DecidesSuccessAndDecodes/html_body, so every name must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, ReplyRule, ::testing::ValuesIn(kReplyCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The decoded document keeps nested values, including explicit nulls.
TEST(JsonReply, KeepsTheDecodedObject) {
  HttpResponse response;
  response.status = 200;
  response.content_type = "application/json";
  response.body = R"({"screencast":{"id":7,"big_thumbnail_image_url":null}})";
  auto result = JsonReply::decode(response);
  ASSERT_TRUE(result.reply);
  EXPECT_EQ((*result.reply)["screencast"]["id"], 7);
  EXPECT_TRUE((*result.reply)["screencast"]["big_thumbnail_image_url"].is_null());
}

}  // namespace
}  // namespace platform::net
