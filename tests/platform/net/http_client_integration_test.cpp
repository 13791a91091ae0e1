/*
 * Runs HttpClient and NetworkThread against a local httplib server on the loopback interface. The
 * tests check what each request puts on the wire, how replies and failures come back, and on which
 * thread callbacks run. HttpClientTest registers handlers in SetUp that record each request into
 * seen_ under mutex_. Its send() helper issues a request and spins the TestEventLoop until the
 * completion arrives, checking that the completion ran on the loop thread. HttpsTest makes one set
 * of certificates per suite and serves them from an SSL server to check how the peer is verified.
 */
#include <nlohmann/json.hpp>

#include "platform/net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/net/json_reply.h"
#include "platform/net/network_thread.h"
#include "tests/platform/net/test_certificates.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/net/local_server.h"

namespace platform::net {
namespace {

using quorbly::test_support::LocalServer;

// Returns an empty string when the header is absent, so a missing header and an empty one compare
// the same.
std::string header(const httplib::Headers& headers, const std::string& name) {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

// What the server saw of one request.
struct Seen {
  std::string method;
  std::string path;
  // Rebuilt from the parsed parameters as "key=value;" pairs, in the order the server's parameter
  // map holds them. An empty string means no parameters were sent.
  std::string query;
  httplib::Headers headers;
  std::string body;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // All routes must be registered before local_.start(). Handlers run on server threads, so each
  // one records the request through remember(), which takes the lock.
  void SetUp() override {
    auto& s = local_.server();
    s.Get("/api/screencasts", [this](const httplib::Request& request, httplib::Response& response) {
      remember(request);
      response.set_content(R"({"screencasts":[{"id":1}]})", "application/json");
    });
    // The content type carries a charset parameter; PostSendsAFormBody expects the client to
    // accept this as JSON.
    s.Post("/api/echo", [this](const httplib::Request& request, httplib::Response& response) {
      remember(request);
      response.set_content(R"({"ok":true})", "application/json; charset=utf-8");
    });
    // A 204 with no body. PutAndDeleteWithEmptyRepliesSucceedWithoutAReplyObject expects success
    // with no reply object.
    s.Put("/api/echo", [this](const httplib::Request& request, httplib::Response& response) {
      remember(request);
      response.status = 204;
    });
    // A single space sent as text/plain is expected to count as an empty reply, not as an
    // unacceptable content type.
    s.Delete("/api/echo", [this](const httplib::Request& request, httplib::Response& response) {
      remember(request);
      response.set_content(" ", "text/plain");
    });
    // Any non-JSON type makes the request fail with "unacceptable content-type".
    s.Get("/api/html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html></html>", "text/html");
    });
    s.Get("/api/fail", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content(R"({"error":"boom"})", "application/json");
    });
    // The 4096 bytes are more than the 1000-byte cap set in ATooLargeReplyIsRefused, so the reply
    // is refused before it is parsed as JSON.
    s.Get("/api/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(4096, 'x'), "application/json");
    });
    // Blocks the server thread until TearDown sets release_. This guarantees that the client's 300
    // ms total timeout fires first.
    s.Get("/api/slow", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(release_mutex_);
      released_.wait(lock, [this] { return release_; });
      response.set_content("{}", "application/json");
    });
    // Stores the parsed multipart parts under mutex_, so the test can read them after the
    // completion arrives.
    s.Post("/api/upload", [this](const httplib::Request& request, httplib::Response& response) {
      remember(request);
      std::lock_guard lock(mutex_);
      files_ = request.files;
      response.set_content(R"({"stored":true})", "application/json");
    });
    s.Post("/api/drip", [this](const httplib::Request&, httplib::Response& response) {
      drip_.answer(response);
    });
    // start() returns the port that was bound. A value of zero or less means the server did not
    // start.
    port_ = local_.start();
    ASSERT_GT(port_, 0);
  }

  // release_ is set and the dripping reply is stopped before local_.stop(), so that no handler
  // stays blocked while the server shuts down.
  void TearDown() override {
    {
      std::lock_guard lock(release_mutex_);
      release_ = true;
    }
    released_.notify_all();
    drip_.stop();
    local_.stop();
  }

  void remember(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    Seen s{request.method, request.path, {}, request.headers, request.body};
    for (const auto& [key, value] : request.params)
      s.query += key + "=" + value + ";";
    seen_.push_back(std::move(s));
  }

  // Returns an empty Seen when nothing has arrived, so an empty method shows that no request
  // reached the server.
  Seen last_seen() {
    std::lock_guard lock(mutex_);
    return seen_.empty() ? Seen{} : seen_.back();
  }

  // The base URL ends in "/api/", and callers pass relative paths. For example, "screencasts"
  // reaches the server as "/api/screencasts".
  HttpClientOptions options() {
    HttpClientOptions o;
    o.base_url = "http://127.0.0.1:" + std::to_string(port_) + "/api/";
    o.headers = {{"Accept", "application/json"},
                 {"Authorization", "Token token=\"abc\""},
                 {"User-Agent", "App v1 user_auth=tok"}};
    // Callbacks such as transport_failed and upload progress run on a queue with this label, which
    // the tests check through DispatchQueue::current_label().
    o.delegate_queue_label = "test.delegate";
    return o;
  }

  // Sends and runs the test loop until the completion arrived.
  HttpResult send(HttpClient& client, const std::string& method, const std::string& path,
                  const nlohmann::json& parameters = nullptr) {
    // result stays empty until the completion runs. on_main records whether that happened on the
    // loop thread.
    std::optional<HttpResult> result;
    bool on_main = false;
    client.request(method, path, parameters, [&](const HttpResult& r) {
      on_main = loop_.is_loop_thread();
      result = r;
    });
    EXPECT_TRUE(loop_.run_until([&] { return result.has_value(); }));
    EXPECT_TRUE(on_main);
    // If the loop gave up waiting, a default HttpResult is returned so the caller's own checks
    // fail instead of crashing.
    return result.value_or(HttpResult{});
  }

  core::TestEventLoop loop_;
  LocalServer local_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  httplib::MultipartFormDataMap files_;
  std::mutex release_mutex_;
  std::condition_variable released_;
  bool release_ = false;
  // Answers /api/drip with this body slowly, and is stopped in TearDown.
  quorbly::test_support::DrippingReply drip_{R"({"stored":true})"};
};

TEST_F(HttpClientTest, GetSendsTheClientsHeadersAndDecodesJsonOnTheMainThread) {
  HttpClient client(options());
  auto result = send(client, "GET", "screencasts");
  ASSERT_TRUE(result.success) << result.error;
  ASSERT_TRUE(result.reply);
  EXPECT_EQ((*result.reply)["screencasts"][0]["id"], 1);
  auto seen = last_seen();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/api/screencasts");
  EXPECT_EQ(seen.query, "");
  EXPECT_EQ(header(seen.headers, "Accept"), "application/json");
  EXPECT_EQ(header(seen.headers, "Authorization"), "Token token=\"abc\"");
  EXPECT_EQ(header(seen.headers, "User-Agent"), "App v1 user_auth=tok");
  // A GET carries no body, so no Content-Type header is sent.
  EXPECT_FALSE(seen.headers.count("Content-Type"));
}

TEST_F(HttpClientTest, GetParametersGoIntoTheQuery) {
  HttpClient client(options());
  send(client, "GET", "screencasts", {{"page", 2}, {"q", "a&b"}});
  // "a&b" arrives decoded as a single value, which shows that the '&' was escaped in the query.
  EXPECT_EQ(last_seen().query, "page=2;q=a&b;");
}

TEST_F(HttpClientTest, PostSendsAFormBody) {
  HttpClient client(options());
  auto result = send(client, "POST", "echo",
                     {{"email", {{"recipients", {"a@x.io", "b@y.io"}}, {"subject", "Hi"}}}});
  ASSERT_TRUE(result.success) << result.error;
  auto seen = last_seen();
  EXPECT_EQ(seen.method, "POST");
  // The body follows FormEncoder's rules: sorted keys, [] for list members, and '@' escaped.
  EXPECT_EQ(seen.body,
            "email[recipients][]=a%40x.io&email[recipients][]=b%40y.io&email[subject]=Hi");
  EXPECT_EQ(header(seen.headers, "Content-Type"),
            "application/x-www-form-urlencoded; charset=utf-8");
  // No Expect header is sent, so the client does not wait for a 100-continue reply.
  EXPECT_FALSE(seen.headers.count("Expect"));
}

TEST_F(HttpClientTest, PostWithoutParametersHasAnEmptyBodyAndNoContentType) {
  HttpClient client(options());
  auto result = send(client, "POST", "echo");
  ASSERT_TRUE(result.success) << result.error;
  auto seen = last_seen();
  EXPECT_EQ(seen.body, "");
  // An explicit Content-Length of 0 is sent even when there is no body.
  EXPECT_EQ(header(seen.headers, "Content-Length"), "0");
  EXPECT_FALSE(seen.headers.count("Content-Type"));
}

TEST_F(HttpClientTest, PutAndDeleteWithEmptyRepliesSucceedWithoutAReplyObject) {
  HttpClient client(options());
  auto put = send(client, "PUT", "echo");
  EXPECT_TRUE(put.success) << put.error;
  EXPECT_FALSE(put.reply);
  EXPECT_EQ(last_seen().method, "PUT");
  auto removed = send(client, "DELETE", "echo");
  EXPECT_TRUE(removed.success) << removed.error;
  EXPECT_FALSE(removed.reply);
  EXPECT_EQ(last_seen().method, "DELETE");
}

TEST_F(HttpClientTest, FailuresCarryTheirReason) {
  HttpClient client(options());
  auto html = send(client, "GET", "html");
  EXPECT_FALSE(html.success);
  EXPECT_EQ(html.error, "Request failed: unacceptable content-type: text/html");
  auto failed = send(client, "GET", "fail");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.response.status, 500);
  EXPECT_EQ(failed.error, "Request failed: internal server error (500)");
  auto missing = send(client, "GET", "nowhere");
  EXPECT_FALSE(missing.success);
  // For the unknown route the server answers 404, so this is a failure with a status and not a
  // transport failure.
  EXPECT_EQ(missing.response.status, 404);
}

TEST_F(HttpClientTest, ARequestThatTakesTooLongTimesOut) {
  auto o = options();
  // Far shorter than the time /api/slow is held, so the total limit ends the request.
  o.timeouts.total = std::chrono::milliseconds(300);
  HttpClient client(o);
  auto result = send(client, "GET", "slow");
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.response.transport_failed());
  // Searching for "imed out" matches the message whether it begins with "Timed" or "timed".
  EXPECT_NE(result.error.find("imed out"), std::string::npos) << result.error;
}

TEST_F(HttpClientTest, ARefusedConnectionIsAFailure) {
  auto o = options();
  o.base_url =
      "http://127.0.0.1:" + std::to_string(quorbly::test_support::free_tcp_port()) + "/api/";
  HttpClient client(o);
  auto result = send(client, "GET", "screencasts");
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.response.transport_failed());
}

// Only a request that got no response at all is told as a transport failure: a refused
// connection, not a server's error reply nor a success.
TEST_F(HttpClientTest, TransportFailuresAreToldAsTheyHappen) {
  // The port comes from free_tcp_port and no server is started on it, so connecting to it is
  // refused.
  const std::string refusing =
      "http://127.0.0.1:" + std::to_string(quorbly::test_support::free_tcp_port()) + "/api/";
  const struct {
    bool reachable_server;
    const char* path;
    // told is the number of transport_failed calls each case expects: one for the refused
    // connection, none for a 500 reply or a success.
    int told;
  } cases[] = {{false, "screencasts", 1}, {true, "fail", 0}, {true, "screencasts", 0}};
  for (const auto& c : cases) {
    auto o = options();
    if (!c.reachable_server) o.base_url = refusing;
    // Atomics are used because the callback runs on the delegate queue, not on the test's thread.
    std::atomic<int> told{0};
    std::atomic<bool> on_delegate_queue{true};
    o.transport_failed = [&] {
      ++told;
      if (core::DispatchQueue::current_label() != "test.delegate") on_delegate_queue = false;
    };
    HttpClient client(o);
    send(client, "GET", c.path);
    EXPECT_EQ(told, c.told) << c.path;
    EXPECT_TRUE(on_delegate_queue);
    // The blocking form tells it too.
    told = 0;
    // Checks that the blocking path reports transport failures through the same callback as the
    // asynchronous one.
    client.perform_blocking(client.build_request("GET", c.path, nullptr));
    EXPECT_EQ(told, c.told) << c.path << " (blocking)";
  }
}

TEST_F(HttpClientTest, AConnectionDroppedWithoutAReplyIsAFailure) {
  // A listener that accepts and closes at once.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0 from value-initialisation, so bind lets the kernel pick a free port, which
  // getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(::listen(listener, 4), 0);
  // Accepts a single connection and closes it without writing anything, so the client sees the
  // connection end before any reply.
  std::thread closer([listener] {
    int connection = ::accept(listener, nullptr, nullptr);
    if (connection >= 0) ::close(connection);
  });
  auto o = options();
  o.base_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/";
  HttpClient client(o);
  auto result = send(client, "GET", "screencasts");
  // Joined only after send() has returned, by which time the accept has completed.
  closer.join();
  ::close(listener);
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.response.transport_failed());
}

// Bypasses HttpClient and sets the reply cap directly on an HttpRequest passed to the shared
// NetworkThread.
TEST_F(HttpClientTest, ATooLargeReplyIsRefused) {
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port_) + "/api/big";
  request.max_response_bytes = 1000;
  auto response = NetworkThread::shared().perform_blocking(request);
  EXPECT_TRUE(response.transport_failed());
  // A reply that goes over the cap is reported as a transport failure, with the cap named in the
  // message.
  EXPECT_EQ(response.error, "The reply is larger than 1000 bytes");
}

// Each case is refused before any connection is made. The first case points at the running server
// itself, so the empty last_seen() at the end proves that nothing was sent.
TEST_F(HttpClientTest, RequestsThatMustNotBeSentAreRefusedBeforeAnyConnection) {
  struct Case {
    std::string url;
    HeaderList headers;
    std::string error;
  };
  const Case cases[] = {
      // Names under .localhost stand for other computers: were they sent, the network library
      // would resolve them to this one, so nothing leaves the machine.
      {"http://remote.localhost:" + std::to_string(port_) + "/api/screencasts",
       {},
       "Plain HTTP is allowed only to this computer"},
      {"ftp://remote.localhost/x", {}, "Only http and https addresses can be loaded"},
      {"file:///etc/passwd", {}, "The address is not valid"},
      {"not an address", {}, "The address is not valid"},
      {"http://127.0.0.1:" + std::to_string(port_) + "/api/screencasts",
       {{"User-Agent", "App v1 user_auth=x\r\nX-Injected: 1"}},
       "A request header is not valid"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    request.headers = c.headers;
    auto response = NetworkThread::shared().perform_blocking(request);
    EXPECT_EQ(response.error, c.error) << c.url;
  }
  // No handler recorded a request, so none of the refused cases reached the server.
  EXPECT_TRUE(last_seen().method.empty());
}

TEST_F(HttpClientTest, UploadStreamsTheFileWithProgressOnTheDelegateQueue) {
  const auto dir = quorbly::test_support::make_temp_dir("upload");
  const auto path = dir / "7.mp4";
  // 3 MiB plus 17 bytes. The pattern i*31%251 makes neighbouring bytes differ, so any reordering
  // or loss shows up in the content comparison below.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 31 % 251);
  std::ofstream(path, std::ios::binary) << content;

  HttpClient client(options());
  std::atomic<std::int64_t> progress_sum{0};
  std::atomic<bool> progress_off_queue{false};
  std::atomic<bool> progress_after_completion{false};
  std::optional<HttpResult> result;
  std::atomic<bool> completed{false};
  client.upload(
      "upload", {{"X-Extra", "1"}},
      {MultipartPart::field("final_chunk", "true"),
       MultipartPart::field("video_chunk[chunk_number]", "7"),
       MultipartPart::file("video", path.string(), "7.mp4", "video/mp4")},
      [&](std::int64_t sent) {
        // Progress must run on the delegate queue and never after the completion.
        if (core::DispatchQueue::current_label() != "test.delegate") progress_off_queue = true;
        if (completed) progress_after_completion = true;
        // Progress reports byte increments, so their sum must equal the file's size.
        progress_sum += sent;
      },
      [&](const HttpResult& r) {
        completed = true;
        result = r;
      });
  ASSERT_TRUE(loop_.run_until([&] { return result.has_value(); }));
  ASSERT_TRUE(result->success) << result->error;
  EXPECT_FALSE(progress_off_queue);
  EXPECT_FALSE(progress_after_completion);

  auto seen = last_seen();
  const auto content_length = std::stoll(header(seen.headers, "Content-Length"));
  EXPECT_EQ(progress_sum.load(), static_cast<std::int64_t>(content.size()));
  // uploaded_bytes counts the whole multipart body, including the field parts and boundaries. It
  // therefore equals Content-Length, which is larger than the file's size summed by progress.
  EXPECT_EQ(result->response.uploaded_bytes, static_cast<size_t>(content_length));
  EXPECT_EQ(header(seen.headers, "X-Extra"), "1");
  EXPECT_NE(header(seen.headers, "Content-Type").find("multipart/form-data"), std::string::npos);
  // files_ was written on a server thread, so it is read under the same lock.
  std::lock_guard lock(mutex_);
  ASSERT_TRUE(files_.count("video"));
  EXPECT_EQ(files_.find("video")->second.filename, "7.mp4");
  EXPECT_EQ(files_.find("video")->second.content_type, "video/mp4");
  EXPECT_TRUE(files_.find("video")->second.content == content);
  EXPECT_EQ(files_.find("final_chunk")->second.content, "true");
  EXPECT_EQ(files_.find("video_chunk[chunk_number]")->second.content, "7");
}

TEST_F(HttpClientTest, UploadOfAMissingFileFailsClearly) {
  HttpClient client(options());
  std::optional<HttpResult> result;
  client.upload("upload", {},
                {MultipartPart::file("video", "/nonexistent/3.mp4", "3.mp4", "video/mp4")}, nullptr,
                [&](const HttpResult& r) { result = r; });
  ASSERT_TRUE(loop_.run_until([&] { return result.has_value(); }));
  EXPECT_FALSE(result->success);
  // The message names the part's file name, not its full path.
  EXPECT_EQ(result->error, "The file to upload cannot be read: 3.mp4");
}

// A server that accepts the upload and then drips its answer: the upload is given up, by its
// overall limit or by its slowest rate, whichever comes first; never held until the server stops.
TEST_F(HttpClientTest, AnUploadAnsweredDripByDripIsGivenUp) {
  const auto dir = quorbly::test_support::make_temp_dir("drip");
  const auto path = dir / "1.mp4";
  // A small file, so the upload itself finishes quickly and only the slow answer is left to time
  // out.
  std::ofstream(path, std::ios::binary) << std::string(1000, 'v');
  struct Case {
    const char* name;
    UploadLimits limits;
    const char* error;
  };
  // In the first case the 300 ms duration is hit first, giving "timed out". In the second case the
  // 1-second duration with 4096 bytes applies long before the 60-second one, giving "too slow".
  // Either way the 5-second duration is never reached.
  const Case cases[] = {
      {"overall limit",
       {std::chrono::seconds(5), std::chrono::milliseconds(300), std::chrono::seconds(60),
        64 * 1024},
       "timed out"},
      {"slowest rate",
       {std::chrono::seconds(5), std::chrono::seconds(60), std::chrono::seconds(1), 4096},
       "too slow"},
  };
  for (const auto& c : cases) {
    auto o = options();
    o.upload_limits = c.limits;
    HttpClient client(o);
    std::optional<HttpResult> result;
    client.upload("drip", {}, {MultipartPart::file("video", path.string(), "1.mp4", "video/mp4")},
                  nullptr, [&](const HttpResult& r) { result = r; });
    ASSERT_TRUE(loop_.run_until([&] { return result.has_value(); })) << c.name;
    EXPECT_FALSE(result->success) << c.name;
    EXPECT_TRUE(result->response.transport_failed()) << c.name;
    EXPECT_NE(result->error.find(c.error), std::string::npos) << c.name << ": " << result->error;
  }
}

// Fixture for the TLS tests. Each test starts its own SSL server from one of the suite's
// certificate pairs and makes a single GET.
class HttpsTest : public ::testing::Test {
 protected:
  // One authority for the whole suite: making certificates is slow.
  static void SetUpTestSuite() {
    // Made once into a temporary directory and shared by every test in the suite. The ok flag is
    // checked in each SetUp.
    certificates_ =
        quorbly::test_support::TestCertificates::make(quorbly::test_support::make_temp_dir("tls"));
  }

  void SetUp() override {
    ASSERT_TRUE(certificates_.ok) << "openssl could not make the test certificates";
  }

  std::unique_ptr<LocalServer> serve(const std::filesystem::path& cert,
                                     const std::filesystem::path& key) {
    auto server = std::make_unique<LocalServer>(
        std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    // A loaded machine may take its time over the handshake.
    server->server().set_read_timeout(30);
    server->server().set_write_timeout(30);
    server->server().Get("/api/ping", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"pong":true})", "application/json");
    });
    EXPECT_GT(server->start(), 0);
    return server;
  }

  // Only the base URL and the authority file are set. With an empty ca_file, the test authority is
  // not given to the client.
  HttpResult get(const std::string& base_url, const std::string& ca_file) {
    HttpClientOptions options;
    options.base_url = base_url;
    options.ca_file = ca_file;
    HttpClient client(options);
    std::optional<HttpResult> result;
    client.get("ping", nullptr, [&](const HttpResult& r) { result = r; });
    EXPECT_TRUE(loop_.run_until([&] { return result.has_value(); }));
    return result.value_or(HttpResult{});
  }

  core::TestEventLoop loop_;
  static quorbly::test_support::TestCertificates certificates_;
};

quorbly::test_support::TestCertificates HttpsTest::certificates_;

TEST_F(HttpsTest, APeerSignedByATrustedAuthorityIsAccepted) {
  auto server = serve(certificates_.server_cert, certificates_.server_key);
  auto result = get("https://127.0.0.1:" + std::to_string(server->port()) + "/api/",
                    certificates_.ca_file.string());
  EXPECT_TRUE(result.success) << result.error;
}

TEST_F(HttpsTest, AnUntrustedPeerIsRefused) {
  auto server = serve(certificates_.server_cert, certificates_.server_key);
  // Without the test authority the self-made chain cannot be verified, so the handshake fails
  // before any reply.
  auto result = get("https://127.0.0.1:" + std::to_string(server->port()) + "/api/", "");
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.response.transport_failed());
}

TEST_F(HttpsTest, APeerWhoseCertificateNamesAnotherHostIsRefused) {
  // This certificate is signed by the same trusted authority but names a host other than
  // 127.0.0.1. It is therefore refused on the host name alone.
  auto server = serve(certificates_.wrong_host_cert, certificates_.wrong_host_key);
  auto result = get("https://127.0.0.1:" + std::to_string(server->port()) + "/api/",
                    certificates_.ca_file.string());
  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.response.transport_failed());
}

}  // namespace
}  // namespace platform::net
