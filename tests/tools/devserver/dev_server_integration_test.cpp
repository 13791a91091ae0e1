#include "tools/devserver/dev_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/net/json_reply.h"
#include "platform/net/network_thread.h"
#include "tests/support/child_process.h"

namespace quorbly::devserver {
namespace {

using nlohmann::json;
using platform::net::HeaderList;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using platform::net::JsonReply;
using platform::net::MultipartPart;
using platform::net::NetworkThread;

constexpr const char* kToken = "testtoken0123456789";

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = test_support::make_temp_dir("devserver");
    server_ = std::make_unique<DevServer>(options());
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
  }

  DevServerOptions options() const {
    DevServerOptions o;
    o.port = 0;
    o.data_dir = data_;
    o.api_token = kToken;
    o.log_requests = false;
    return o;
  }

  HttpResponse send(const std::string& method, const std::string& path, const std::string& form,
                    const std::string& user_token = {}, const std::string& authorization = {}) {
    HttpRequest request;
    request.method = method;
    request.url = server_->base_url() + path;
    request.headers = {
        {"Accept", "application/json"},
        {"Authorization",
         authorization.empty() ? std::string("Token token=\"") + kToken + "\"" : authorization},
        {"User-Agent",
         "Quorbly v0.1.0" + (user_token.empty() ? std::string() : " user_auth=" + user_token)}};
    if (!form.empty()) {
      request.headers.emplace_back("Content-Type",
                                   "application/x-www-form-urlencoded; charset=utf-8");
      request.body = form;
      request.has_body = true;
    }
    return NetworkThread::shared().perform_blocking(request);
  }

  json reply_of(const HttpResponse& response) {
    auto result = JsonReply::decode(response);
    EXPECT_TRUE(result.success) << result.error << " " << response.body;
    return result.reply.value_or(json());
  }

  std::string sign_up(const std::string& email = "ann@example.com") {
    auto user = reply_of(
        send("POST", "/api/sessions/create_user", "email=" + email + "&name=Ann&password=secret1"));
    return user.value("auth_token", std::string());
  }

  HttpResponse upload(const std::string& id, int number, bool final_chunk,
                      const std::filesystem::path& file, const std::string& user_token) {
    HttpRequest request;
    request.method = "POST";
    request.url = server_->base_url() + "/api/screencasts/" + id + "/video_chunks.json";
    request.headers = {{"Authorization", std::string("Token ") + kToken},
                       {"User-Agent", "Quorbly v0.1.0 user_auth=" + user_token}};
    request.multipart = {
        MultipartPart::field("final_chunk", final_chunk ? "true" : "false"),
        MultipartPart::field("video_chunk[chunk_number]", std::to_string(number)),
        MultipartPart::file("video", file.string(), std::to_string(number) + ".mp4", "video/mp4")};
    return NetworkThread::shared().perform_blocking(request);
  }

  std::filesystem::path data_;
  std::unique_ptr<DevServer> server_;
};

TEST_F(DevServerTest, RegistrationGivesAUserOrTheErrors) {
  auto user = reply_of(send("POST", "/api/sessions/create_user",
                            "email=ann%40example.com&name=Ann&password=secret1"));
  EXPECT_EQ(user["name"], "Ann");
  EXPECT_EQ(user["email"], "ann@example.com");
  EXPECT_TRUE(user["user_id"].is_number_integer());
  EXPECT_TRUE(user["auth_token"].is_string());
  EXPECT_EQ(user["email_verified"], false);
  EXPECT_FALSE(user.contains("errors"));

  struct Case {
    std::string form;
    json errors;
  };
  const Case cases[] = {
      {"email=ANN%40example.com&name=Bo&password=secret1", {"Email has already been taken"}},
      {"email=nope&name=Bo&password=secret1", {"Email is invalid"}},
      {"email=bo%40example.com&name=%20&password=secret1", {"Name can't be blank"}},
      {"email=bo%40example.com&name=Bo&password=123",
       {"Password is too short (minimum is 6 characters)"}},
      {"",
       {"Name can't be blank", "Email is invalid",
        "Password is too short (minimum is 6 characters)"}},
  };
  for (const auto& c : cases) {
    auto response = send("POST", "/api/sessions/create_user", c.form);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(reply_of(response), json({{"errors", c.errors}})) << c.form;
  }
}

TEST_F(DevServerTest, SignInChecksThePasswordAndIgnoresTheEmailsCase) {
  const std::string token = sign_up();
  auto user = reply_of(
      send("POST", "/api/sessions/authenticate", "email=Ann%40Example.com&password=secret1"));
  EXPECT_EQ(user["auth_token"], token);
  auto refused =
      send("POST", "/api/sessions/authenticate", "email=ann%40example.com&password=wrong1");
  EXPECT_EQ(refused.status, 401);
  auto stored = std::ifstream(data_ / "store.json");
  std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("secret1"), std::string::npos);  // only a hash is kept
}

TEST_F(DevServerTest, GoogleSignInCreatesTheAccountOnceAndSignsItInAgain) {
  const std::string form =
      "google_auth[email]=g%40example.com&google_auth[email_verified_by_google]=1"
      "&google_auth[family_name]=F&google_auth[gender]&google_auth[given_name]=G"
      "&google_auth[google_plus_link]&google_auth[google_profile_picture]"
      "&google_auth[locale]=de&google_auth[name]=Gee&google_auth[uid]=109";
  auto first = reply_of(send("POST", "/api/sessions/authenticate_with_google", form));
  EXPECT_EQ(first["provider"], "google_oauth2");
  EXPECT_EQ(first["uid"], "109");
  EXPECT_EQ(first["email_verified"], true);
  EXPECT_EQ(first["locale"], "de");
  auto again = reply_of(send("POST", "/api/sessions/authenticate_with_google", form));
  EXPECT_EQ(again["user_id"], first["user_id"]);
  EXPECT_EQ(again["auth_token"], first["auth_token"]);
  EXPECT_EQ(send("POST", "/api/sessions/authenticate_with_google", "google_auth[name]=x").status,
            422);
}

TEST_F(DevServerTest, RequestsNeedTheApplicationsTokenAndASignedInUser) {
  const std::string token = sign_up();
  EXPECT_EQ(send("GET", "/api/screencasts", "", token, "Token token=\"wrong\"").status, 401);
  EXPECT_EQ(send("GET", "/api/screencasts", "", token, std::string("Token ") + kToken).status, 401);
  EXPECT_EQ(send("GET", "/api/screencasts", "").status, 401);
  EXPECT_EQ(send("GET", "/api/screencasts", "", "unknown").status, 401);
  EXPECT_EQ(send("GET", "/api/screencasts", "", token).status, 200);
}

TEST_F(DevServerTest, AScreencastsLifeFromCreationToDeletion) {
  const std::string token = sign_up();
  auto created = reply_of(send("POST", "/api/screencasts", "", token))["screencast"];
  const std::string id = std::to_string(created["id"].get<int>());
  EXPECT_TRUE(created["big_thumbnail_image_url"].is_null());
  EXPECT_EQ(created["public_watch_url"],
            server_->base_url() + "/watch/" + created["public_token"].get<std::string>());
  std::string created_at = created["created_at"];
  EXPECT_EQ(created_at.size(), 20u);
  EXPECT_EQ(created_at.back(), 'Z');

  // Chunks are stored on disk with their number and final flag.
  const auto file = data_ / "chunk.bin";
  std::ofstream(file, std::ios::binary) << std::string(100000, 'v');
  EXPECT_EQ(upload(id, 1, false, file, token).status, 200);
  EXPECT_EQ(upload(id, 2, true, file, token).status, 200);
  auto chunks = server_->store().chunks(id);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1]["chunk_number"], 2);
  EXPECT_EQ(chunks[1]["final_chunk"], true);
  EXPECT_EQ(std::filesystem::file_size(chunks[0]["path"].get<std::string>()), 100000u);

  auto fetched = reply_of(send("GET", "/api/screencasts/" + id, "", token));
  EXPECT_TRUE(fetched["screencast"]["big_thumbnail_image_url"].is_null());
  EXPECT_EQ(send("PUT", "/api/screencasts/" + id + "/done_recording", "", token).status, 200);
  fetched = reply_of(send("GET", "/api/screencasts/" + id, "", token));
  const std::string thumbnail = fetched["screencast"]["big_thumbnail_image_url"];
  EXPECT_EQ(thumbnail, server_->base_url() + "/thumbnails/" + id + ".png");
  HttpRequest image;
  image.url = thumbnail;
  auto png = NetworkThread::shared().perform_blocking(image);
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.content_type, "image/png");
  EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  auto second = reply_of(send("POST", "/api/screencasts", "", token))["screencast"];
  auto list = reply_of(send("GET", "/api/screencasts", "", token))["screencasts"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second["id"]);  // newest first

  EXPECT_EQ(send("DELETE", "/api/screencasts/" + id, "", token).status, 204);
  EXPECT_EQ(send("GET", "/api/screencasts/" + id, "", token).status, 404);
  EXPECT_FALSE(std::filesystem::exists(data_ / "chunks" / id));
}

TEST_F(DevServerTest, OneUsersScreencastsAreHiddenFromAnother) {
  const std::string ann = sign_up("ann@example.com");
  const std::string bob = sign_up("bob@example.com");
  auto created = reply_of(send("POST", "/api/screencasts", "", ann))["screencast"];
  const std::string id = std::to_string(created["id"].get<int>());
  EXPECT_EQ(send("GET", "/api/screencasts/" + id, "", bob).status, 404);
  EXPECT_EQ(send("DELETE", "/api/screencasts/" + id, "", bob).status, 404);
  EXPECT_TRUE(reply_of(send("GET", "/api/screencasts", "", bob))["screencasts"].empty());
}

TEST_F(DevServerTest, ChunkUploadsNeedTheirFields) {
  const std::string token = sign_up();
  auto created = reply_of(send("POST", "/api/screencasts", "", token))["screencast"];
  const std::string id = std::to_string(created["id"].get<int>());
  const auto file = data_ / "chunk.bin";
  std::ofstream(file) << "x";
  HttpRequest request;
  request.method = "POST";
  request.url = server_->base_url() + "/api/screencasts/" + id + "/video_chunks.json";
  request.headers = {{"Authorization", std::string("Token ") + kToken},
                     {"User-Agent", "Quorbly v0.1.0 user_auth=" + token}};
  request.multipart = {MultipartPart::field("final_chunk", "maybe"),
                       MultipartPart::field("video_chunk[chunk_number]", "1"),
                       MultipartPart::file("video", file.string(), "1.mp4", "video/mp4")};
  EXPECT_EQ(NetworkThread::shared().perform_blocking(request).status, 422);
  request.headers[0].second = std::string("Token token=\"") + kToken + "\"";
  EXPECT_EQ(NetworkThread::shared().perform_blocking(request).status, 401);
}

TEST_F(DevServerTest, SignOnTokensOpenTheWatchPageSignedIn) {
  const std::string token = sign_up();
  auto created = reply_of(send("POST", "/api/screencasts", "", token))["screencast"];
  auto sso = reply_of(send("POST", "/api/sso_tokens", "", token))["sso_token"];
  ASSERT_TRUE(sso["token"].is_string());
  EXPECT_EQ(sso["expires_at"].get<std::string>().size(), 20u);
  HttpRequest page;
  page.url = created["public_watch_url"].get<std::string>() +
             "?sso_token=" + sso["token"].get<std::string>();
  auto response = NetworkThread::shared().perform_blocking(page);
  EXPECT_NE(response.body.find("Signed in"), std::string::npos);
  page.url = created["public_watch_url"].get<std::string>() + "?sso_token=forged";
  EXPECT_NE(NetworkThread::shared().perform_blocking(page).body.find("Sign-on expired"),
            std::string::npos);
}

TEST_F(DevServerTest, EmailsAreRenderedWithEscapedTextsAndDeliveredToTheOutbox) {
  const std::string token = sign_up();
  auto created = reply_of(send("POST", "/api/screencasts", "", token))["screencast"];
  const std::string id = std::to_string(created["id"].get<int>());
  const std::string form =
      "email[message]=%3Cscript%3Ealert(1)%3C%2Fscript%3E"
      "&email[recipients][]=Bob%20%3Cbob%40example.com%3E"
      "&email[recipients][]=cy%40example.com%20%3Ccy%40example.com%3E"
      "&email[screencast_id]=" +
      id + "&email[subject]=Look%0D%0ABcc%3A%20eve%40example.com";
  auto rendered = reply_of(send("POST", "/api/emails", form, token))["email"];
  EXPECT_TRUE(rendered["id"].is_number_integer());
  const std::string body = rendered["email_body"];
  EXPECT_NE(body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(body.find("<script>"), std::string::npos);
  EXPECT_NE(body.find(created["public_watch_url"].get<std::string>()), std::string::npos);

  EXPECT_EQ(send("POST", "/api/emails/deliver", form, token).status, 200);
  std::vector<std::filesystem::path> outbox;
  for (const auto& entry : std::filesystem::directory_iterator(data_ / "outbox")) {
    outbox.push_back(entry.path());
  }
  ASSERT_EQ(outbox.size(), 1u);
  std::ifstream in(outbox[0]);
  std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("To: Bob <bob@example.com>, cy@example.com <cy@example.com>\r\n"),
            std::string::npos);
  EXPECT_NE(message.find("Subject: Look  Bcc: eve@example.com\r\n"), std::string::npos);
  EXPECT_EQ(message.find("\r\nBcc:"), std::string::npos);

  EXPECT_EQ(send("POST", "/api/emails/deliver", "email[screencast_id]=" + id, token).status, 422);
  EXPECT_EQ(
      send("POST", "/api/emails", "email[screencast_id]=999&email[recipients][]=a", token).status,
      422);
}

TEST_F(DevServerTest, InjectedFaults) {
  const std::string token = sign_up();
  auto add = [this](Fault::Kind kind, int ms = 0) {
    Fault fault;
    fault.kind = kind;
    fault.path = "/api/screencasts";
    fault.duration = std::chrono::milliseconds(ms);
    server_->faults().add(fault);
  };
  add(Fault::Kind::status_500);
  auto failed = send("GET", "/api/screencasts", "", token);
  EXPECT_EQ(failed.status, 500);
  EXPECT_FALSE(JsonReply::decode(failed).success);

  add(Fault::Kind::not_json);
  auto html = JsonReply::decode(send("GET", "/api/screencasts", "", token));
  EXPECT_FALSE(html.success);
  EXPECT_EQ(html.error, "Request failed: unacceptable content-type: text/html");

  add(Fault::Kind::drop);
  EXPECT_TRUE(send("GET", "/api/screencasts", "", token).transport_failed());

  add(Fault::Kind::delay, 300);
  HttpRequest slow;
  slow.url = server_->base_url() + "/api/screencasts";
  slow.timeouts.total = std::chrono::milliseconds(100);
  EXPECT_TRUE(NetworkThread::shared().perform_blocking(slow).transport_failed());

  add(Fault::Kind::refuse, 60000);
  EXPECT_TRUE(send("GET", "/api/screencasts", "", token).transport_failed());
  EXPECT_TRUE(test_support::wait_until([&] { return !server_->is_running(); }));
  EXPECT_TRUE(send("GET", "/api/screencasts", "", token).transport_failed());
  server_->stop();
  ASSERT_TRUE(server_->start());
  EXPECT_EQ(send("GET", "/api/screencasts", "", token).status, 200);
}

TEST_F(DevServerTest, FaultsAndTheJournalOverHttp) {
  HttpRequest control;
  control.method = "POST";
  control.url = server_->base_url() + "/__dev/faults";
  control.body = R"({"kind":"status_500","path":"/api/sso_tokens","count":1})";
  control.has_body = true;
  control.headers = {{"Content-Type", "application/json"}};
  EXPECT_EQ(NetworkThread::shared().perform_blocking(control).status, 200);
  const std::string token = sign_up();
  EXPECT_EQ(send("POST", "/api/sso_tokens", "", token).status, 500);
  EXPECT_EQ(send("POST", "/api/sso_tokens", "", token).status, 200);

  HttpRequest journal;
  journal.url = server_->base_url() + "/__dev/requests";
  auto requests = reply_of(NetworkThread::shared().perform_blocking(journal))["requests"];
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["path"], "/api/sessions/create_user");
  EXPECT_EQ(requests[0]["body"], "email=ann@example.com&name=Ann&password=secret1");
  EXPECT_EQ(requests[1]["status"], 500);
  EXPECT_EQ(requests[2]["method"], "POST");
}

TEST_F(DevServerTest, DataSurvivesARestart) {
  const std::string token = sign_up();
  reply_of(send("POST", "/api/screencasts", "", token));
  server_.reset();
  server_ = std::make_unique<DevServer>(options());
  ASSERT_TRUE(server_->start());
  EXPECT_EQ(reply_of(send("GET", "/api/screencasts", "", token))["screencasts"].size(), 1u);
}

TEST(DevServerProgram, ServesOnTheGivenPortAndEndsOnSigterm) {
  const auto data = test_support::make_temp_dir("devserver-program");
  const int port = test_support::free_tcp_port();
  test_support::ChildProcess program(
      {QUORBLY_BINARY_DIR "/tools/devserver/quorbly-devserver", "--port", std::to_string(port),
       "--data", data.string(), "--api-token", kToken},
      {}, data / "out.log");
  HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/api/sessions/create_user";
  request.headers = {{"Authorization", std::string("Token token=\"") + kToken + "\""},
                     {"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = "email=p%40example.com&name=P&password=secret1";
  request.has_body = true;
  HttpResponse response;
  ASSERT_TRUE(test_support::wait_until([&] {
    response = NetworkThread::shared().perform_blocking(request);
    return !response.transport_failed();
  }));
  EXPECT_EQ(response.status, 200);
  // Google's stand-in is mounted too.
  HttpRequest user_info;
  user_info.url = "http://127.0.0.1:" + std::to_string(port) + "/oauth2/v1/userinfo";
  user_info.headers = {{"Authorization", "Bearer not-a-token"}};
  EXPECT_EQ(NetworkThread::shared().perform_blocking(user_info).status, 401);
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait(std::chrono::seconds(10)), 0);
  EXPECT_TRUE(std::filesystem::exists(data / "store.json"));
}

TEST(DevServerProgram, RefusesABadCommandLine) {
  test_support::ChildProcess program(
      {QUORBLY_BINARY_DIR "/tools/devserver/quorbly-devserver", "--port"});
  EXPECT_EQ(program.wait(std::chrono::seconds(10)), 2);
}

}  // namespace
}  // namespace quorbly::devserver
