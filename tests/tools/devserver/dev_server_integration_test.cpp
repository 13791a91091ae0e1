/*
 * Integration tests that drive a DevServer over real HTTP and check its status codes, JSON
 * replies, files under the data directory, and its in-process store and journal. Each fixture test
 * starts a server on a port the system picks, with a fresh temporary data directory. Requests go
 * either through the shared NetworkThread helpers (send, control, upload) or byte by byte through
 * RawConnection. RawConnection reaches states a well-formed client cannot, such as a stalled head
 * or a huge declared length. FailingWriter stands in for the durable writer so tests can make
 * writes fail on demand. Plain tests check DurableFileWriter and RequestJournal on their own, and
 * the DevServerProgram tests run the built program as a child process.
 */
#include "tools/devserver/dev_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/net/json_reply.h"
#include "platform/net/network_thread.h"
#include "tests/support/child_process.h"
#include "tools/devserver/durable_file_writer.h"
#include "tools/devserver/google_stand_in.h"

namespace quorbly::devserver {
namespace {

using nlohmann::json;
using platform::net::HeaderList;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using platform::net::JsonReply;
using platform::net::MultipartPart;
using platform::net::NetworkThread;

// Sent by every helper in the Authorization header and given to the server through options(), so
// the two agree. Tests that send any other value expect 401.
constexpr const char* kToken = "testtoken0123456789";

// A connection to a server on 127.0.0.1, spoken to byte by byte.
class RawConnection {
 public:
  // Connects at once with a blocking connect. If socket() or connect() fails, connected_ stays
  // false, so callers check connected() before sending.
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The port and the loopback address are put in network byte order, as sockaddr_in requires.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  // Copying is deleted so that two objects never close the same descriptor. Tests that need many
  // connections hold them through unique_ptr instead.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& text) {
    // MSG_NOSIGNAL makes a write to a socket the server has closed fail with EPIPE instead of
    // raising SIGPIPE, which would end the whole test process. The trickling-client test counts on
    // such a send returning false. A partial send also counts as failure.
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Whether the server has closed the connection, seen within `wait`; what it sent is dropped.
  bool closed_by_server(std::chrono::milliseconds wait) {
    // poll waits at most `wait`, and a timeout (0) or an error (-1) is read as still open. A
    // readable socket is read once: recv returning 0 (orderly close) or -1 (for instance a reset)
    // means closed. Any data means open and is discarded.
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buffer[4096];
    return ::recv(fd_, buffer, sizeof buffer, 0) <= 0;
  }
  // What arrives until a whole reply (head and the body its Content-Length names) is in, the
  // server closes the connection, or `limit` passes.
  std::string reply(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each pass recomputes the time left, so all waits together stay within `limit`. For example,
    // with a 300 ms limit and a first piece arriving after 100 ms, the next poll waits at most
    // about 200 ms.
    while (!is_whole_reply(received)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd wait{fd_, POLLIN, 0};
      // A timeout, a poll error, end of stream or a recv error all end the loop and return what
      // has arrived so far, possibly empty. Tests read an empty string as a connection that closed
      // or stayed silent.
      if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

 private:
  // A reply is whole once the blank line ending the head is in and at least Content-Length bytes
  // follow it; with no Content-Length the head alone counts. Example: if \r\n\r\n starts at index
  // 100 and the head says Content-Length: 5, the reply is whole at 109 bytes (100 + 4 + 5).
  static bool is_whole_reply(const std::string& text) {
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    // Static, so the case-insensitive pattern is compiled once and shared by every call.
    static const std::regex length("\r\nContent-Length: ([0-9]+)\r\n", std::regex::icase);
    std::smatch match;
    // The head is cut after the last header's own line ending (end + 2) because the pattern needs
    // that terminator. The leading \r\n in the pattern keeps it from matching a header whose name
    // merely ends in Content-Length.
    const std::string head = text.substr(0, end + 2);
    const size_t body = std::regex_search(head, match, length) ? std::stoul(match[1]) : 0;
    return text.size() >= end + 4 + body;
  }

  int fd_;
  bool connected_ = false;
};

// Writes durably until told to fail with an error number, as a full disk would.
class FailingWriter : public FileWriter {
 public:
  // A nonzero fail_with is returned as the error without touching the disk, so the server sees a
  // failed write and the file keeps its earlier contents. Zero hands the write to
  // DurableFileWriter, whose 0 means success.
  int write(const std::filesystem::path& path, std::string_view content) override {
    if (const int error = fail_with.load()) return error;
    return durable_.write(path, content);
  }
  // Atomic because the test thread sets it while server workers call write. It holds an errno
  // value such as ENOSPC or EIO, or 0 to stop failing.
  std::atomic<int> fail_with{0};

 private:
  DurableFileWriter durable_;
};

// Gives the first line of a raw reply, such as HTTP/1.1 404 Not Found. An empty reply gives an
// empty string, and a reply without CRLF is returned whole.
std::string status_line(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

// Every test gets a fresh temporary data directory and a started server, so store.json, the chunks
// and the outbox start empty.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = test_support::make_temp_dir("devserver");
    restart(options());
  }

  // The old server is destroyed before the new one is built, so two servers never run on the same
  // data directory at once. ASSERT_TRUE in a helper ends only the helper, not the calling test.
  void restart(const DevServerOptions& options) {
    server_.reset();
    server_ = std::make_unique<DevServer>(options);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
  }

  // Port 0 lets the system choose a free port, which is read back through port() and base_url().
  // Request logging is off so stdout stays quiet unless a test turns it on to capture it.
  DevServerOptions options() const {
    DevServerOptions o;
    o.port = 0;
    o.data_dir = data_;
    o.api_token = kToken;
    o.log_requests = false;
    return o;
  }

  // Sends an API request as the app would: Accept JSON, the quoted Token token="..." form of the
  // application token unless `authorization` overrides it, and a User-Agent that carries the
  // user's token after user_auth= when one is given. extra_headers are appended after these. An
  // empty form sends no body and no Content-Type.
  HttpResponse send(const std::string& method, const std::string& path, const std::string& form,
                    const std::string& user_token = {}, const std::string& authorization = {},
                    HeaderList extra_headers = {}) {
    HttpRequest request;
    request.method = method;
    request.url = server_->base_url() + path;
    request.headers = {
        {"Accept", "application/json"},
        {"Authorization",
         authorization.empty() ? std::string("Token token=\"") + kToken + "\"" : authorization},
        {"User-Agent",
         "Quorbly v0.1.0" + (user_token.empty() ? std::string() : " user_auth=" + user_token)}};
    request.headers.insert(request.headers.end(), extra_headers.begin(), extra_headers.end());
    if (!form.empty()) {
      request.headers.emplace_back("Content-Type",
                                   "application/x-www-form-urlencoded; charset=utf-8");
      request.body = form;
      request.has_body = true;
    }
    // perform_blocking returns only once a response or a transport failure is in, so each test
    // step sees the server's answer before the next step starts.
    return NetworkThread::shared().perform_blocking(request);
  }

  // A decoding failure is recorded as a non-fatal test failure with the error and the raw body. A
  // null json is then returned so the test goes on to its later checks.
  json reply_of(const HttpResponse& response) {
    auto result = JsonReply::decode(response);
    EXPECT_TRUE(result.success) << result.error << " " << response.body;
    return result.reply.value_or(json());
  }

  // The email goes into the form unescaped, so its @ arrives as is; the journal tests expect
  // exactly that text. Returns an empty string when the reply has no auth_token, as for an email
  // already taken.
  std::string sign_up(const std::string& email = "ann@example.com") {
    auto user = reply_of(
        send("POST", "/api/sessions/create_user", "email=" + email + "&name=Ann&password=secret1"));
    return user.value("auth_token", std::string());
  }

  // A request to a development route; `body` is JSON.
  HttpResponse control(const std::string& method, const std::string& path,
                       const std::string& body = {}, HeaderList headers = {}) {
    HttpRequest request;
    request.method = method;
    request.url = server_->base_url() + path;
    request.headers = std::move(headers);
    if (!body.empty()) {
      request.headers.emplace_back("Content-Type", "application/json");
      request.body = body;
      request.has_body = true;
    }
    return NetworkThread::shared().perform_blocking(request);
  }

  // Creates a screencast for the user and returns its integer id as the text used in paths.
  std::string new_screencast(const std::string& token) {
    auto created = reply_of(send("POST", "/api/screencasts", "", token))["screencast"];
    return std::to_string(created["id"].get<int>());
  }

  // The counter gives every call its own file, so a later chunk never overwrites a file an earlier
  // upload read. The temporary ofstream is flushed and closed at the end of its statement, before
  // the path is returned.
  std::filesystem::path chunk_file(const std::string& content) {
    const auto file = data_ / ("chunk-" + std::to_string(++chunk_files_) + ".bin");
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

  // Uploads one chunk as multipart form data. The Authorization value is the bare Token <token>
  // form. The chunk route accepts that form, while other API routes refuse it with 401, and the
  // chunk route refuses the quoted form.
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
  int chunk_files_ = 0;
};

// A successful registration returns the user's fields and no errors key. Each refused case is
// still answered 200, with an errors list naming every problem.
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
  // The first case differs from the registered email only in case, so uniqueness ignores case. A
  // name of one space counts as blank. The empty form yields all three errors, in the order Name,
  // Email, Password.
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
    // The whole reply is compared, so an extra key or an extra error fails the case.
    EXPECT_EQ(reply_of(response), json({{"errors", c.errors}})) << c.form;
  }
}

// Signing in with the domain capitalised returns the same token as sign-up. A wrong password gives
// 401, and the store file must not contain the password text.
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
  // Keys such as google_auth[gender] come with no '=' and no value and must still be accepted.
  // email_verified_by_google=1 shows up in the reply as email_verified true.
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
  // Posting the same form again signs the same account in rather than making another one: the
  // user_id and auth_token are the same.
  auto again = reply_of(send("POST", "/api/sessions/authenticate_with_google", form));
  EXPECT_EQ(again["user_id"], first["user_id"]);
  EXPECT_EQ(again["auth_token"], first["auth_token"]);
  // A form with neither email nor uid is refused with 422.
  EXPECT_EQ(send("POST", "/api/sessions/authenticate_with_google", "google_auth[name]=x").status,
            422);
}

// Of the five calls only the last passes. A wrong application token, the unquoted token form, no
// user token and an unknown user token each get 401.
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
  // A new screencast has no thumbnail, and its watch URL is the server's base URL followed by
  // /watch/ and the screencast's public_token.
  EXPECT_TRUE(created["big_thumbnail_image_url"].is_null());
  EXPECT_EQ(created["public_watch_url"],
            server_->base_url() + "/watch/" + created["public_token"].get<std::string>());
  // Twenty characters ending in Z fits a UTC timestamp of the form YYYY-MM-DDTHH:MM:SSZ, without
  // fractions of a second.
  std::string created_at = created["created_at"];
  EXPECT_EQ(created_at.size(), 20u);
  EXPECT_EQ(created_at.back(), 'Z');

  // Chunks are stored on disk with their number and final flag.
  const auto file = data_ / "chunk.bin";
  // Both chunks upload the same 100000-byte file. The file_size check below shows that the stored
  // copy kept every byte of the multipart part.
  std::ofstream(file, std::ios::binary) << std::string(100000, 'v');
  EXPECT_EQ(upload(id, 1, false, file, token).status, 200);
  EXPECT_EQ(upload(id, 2, true, file, token).status, 200);
  // store().chunks reads the server's store in process. The entries come in upload order here, so
  // index 1 is chunk 2 with its final flag.
  auto chunks = server_->store().chunks(id);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1]["chunk_number"], 2);
  EXPECT_EQ(chunks[1]["final_chunk"], true);
  EXPECT_EQ(std::filesystem::file_size(chunks[0]["path"].get<std::string>()), 100000u);

  auto fetched = reply_of(send("GET", "/api/screencasts/" + id, "", token));
  EXPECT_TRUE(fetched["screencast"]["big_thumbnail_image_url"].is_null());
  // The thumbnail URL stays null until done_recording. Afterwards it names /thumbnails/<id>.png on
  // the server, and that URL serves an image/png body.
  EXPECT_EQ(send("PUT", "/api/screencasts/" + id + "/done_recording", "", token).status, 200);
  fetched = reply_of(send("GET", "/api/screencasts/" + id, "", token));
  const std::string thumbnail = fetched["screencast"]["big_thumbnail_image_url"];
  EXPECT_EQ(thumbnail, server_->base_url() + "/thumbnails/" + id + ".png");
  HttpRequest image;
  image.url = thumbnail;
  auto png = NetworkThread::shared().perform_blocking(image);
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.content_type, "image/png");
  // The first eight bytes must be the standard PNG file signature.
  EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  auto second = reply_of(send("POST", "/api/screencasts", "", token))["screencast"];
  auto list = reply_of(send("GET", "/api/screencasts", "", token))["screencasts"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second["id"]);  // newest first

  // Deletion answers 204. After it the screencast is 404 and its chunk directory under the data
  // directory is gone.
  EXPECT_EQ(send("DELETE", "/api/screencasts/" + id, "", token).status, 204);
  EXPECT_EQ(send("GET", "/api/screencasts/" + id, "", token).status, 404);
  EXPECT_FALSE(std::filesystem::exists(data_ / "chunks" / id));
}

// The log lines time each answer on the steady clock, which a benchmark reads from another
// process, and name the chunk uploaded and the last one.
TEST_F(DevServerTest, LogLinesAreTimedAndNameTheChunkUploaded) {
  // Logging is turned on through a restart before any request. The sign-up and creation below are
  // logged too, but they happen before stdout is captured.
  DevServerOptions logging = options();
  logging.log_requests = true;
  restart(logging);
  const std::string token = sign_up();
  const std::string id = new_screencast(token);
  const auto file = chunk_file(std::string(1000, 'v'));
  // Gives fractional seconds of steady_clock since its epoch, which is compared with the first
  // field of each log line. before and after bracket the two uploads, so every captured stamp must
  // fall between them.
  const auto seconds_now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  testing::internal::CaptureStdout();
  const double before = seconds_now();
  EXPECT_EQ(upload(id, 1, false, file, token).status, 200);
  EXPECT_EQ(upload(id, 2, true, file, token).status, 200);
  const double after = seconds_now();
  std::istringstream lines(testing::internal::GetCapturedStdout());
  std::vector<std::string> rest;
  // Each line is split into its leading number and the rest. getline keeps the space after the
  // number, which is why the expected texts begin with a space.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    double stamp = 0;
    fields >> stamp;
    EXPECT_GE(stamp, before) << line;
    EXPECT_LE(stamp, after) << line;
    std::string text;
    std::getline(fields, text);
    rest.push_back(text);
  }
  const std::string path = "/api/screencasts/" + id + "/video_chunks.json";
  // Exactly two lines, one per upload, each naming its chunk number. Only the chunk sent with
  // final_chunk true carries the word final.
  EXPECT_EQ(rest, (std::vector<std::string>{" POST " + path + " 200 chunk 1",
                                            " POST " + path + " 200 chunk 2 final"}));
}

// Bob gets 404 rather than 403 for Ann's screencast, so he cannot tell that it exists, and his own
// list is empty.
TEST_F(DevServerTest, OneUsersScreencastsAreHiddenFromAnother) {
  const std::string ann = sign_up("ann@example.com");
  const std::string bob = sign_up("bob@example.com");
  auto created = reply_of(send("POST", "/api/screencasts", "", ann))["screencast"];
  const std::string id = std::to_string(created["id"].get<int>());
  EXPECT_EQ(send("GET", "/api/screencasts/" + id, "", bob).status, 404);
  EXPECT_EQ(send("DELETE", "/api/screencasts/" + id, "", bob).status, 404);
  EXPECT_TRUE(reply_of(send("GET", "/api/screencasts", "", bob))["screencasts"].empty());
}

// final_chunk must be true or false, so maybe gives 422. Then switching only the Authorization
// header to the quoted form gives 401 on the chunk route.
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
  // headers[0] is the Authorization entry set just above.
  request.headers[0].second = std::string("Token token=\"") + kToken + "\"";
  EXPECT_EQ(NetworkThread::shared().perform_blocking(request).status, 401);
}

// An SSO token of the signed-in user, appended as sso_token to the public watch URL, opens a page
// that says Signed in. An unknown token gives a page whose body says Sign-on expired.
TEST_F(DevServerTest, SignOnTokensOpenTheWatchPageSignedIn) {
  const std::string token = sign_up();
  auto created = reply_of(send("POST", "/api/screencasts", "", token))["screencast"];
  auto sso = reply_of(send("POST", "/api/sso_tokens", "", token))["sso_token"];
  ASSERT_TRUE(sso["token"].is_string());
  // expires_at has the same 20-character UTC form as created_at.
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
  // The message holds a script tag, and the recipients mix a display name with a bare address. The
  // subject has a CR LF followed by a Bcc line. All of it is URL-encoded.
  const std::string form =
      "email[message]=%3Cscript%3Ealert(1)%3C%2Fscript%3E"
      "&email[recipients][]=Bob%20%3Cbob%40example.com%3E"
      "&email[recipients][]=cy%40example.com%20%3Ccy%40example.com%3E"
      "&email[screencast_id]=" +
      id + "&email[subject]=Look%0D%0ABcc%3A%20eve%40example.com";
  // /api/emails renders the email and returns it without delivering it. The outbox below holds
  // exactly one file, written by the deliver call.
  auto rendered = reply_of(send("POST", "/api/emails", form, token))["email"];
  EXPECT_TRUE(rendered["id"].is_number_integer());
  const std::string body = rendered["email_body"];
  // The message text must appear with its angle brackets written as entities, with no raw script
  // tag left, and the body must contain the watch URL.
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
  // The CR and the LF in the subject each become a space, so the Bcc text stays inside the Subject
  // header. Look, CR, LF, Bcc becomes Look, two spaces, Bcc, and no header line starts with Bcc:.
  EXPECT_NE(message.find("Subject: Look  Bcc: eve@example.com\r\n"), std::string::npos);
  EXPECT_EQ(message.find("\r\nBcc:"), std::string::npos);

  // Delivering with no recipients, and rendering for screencast 999, which this user does not
  // have, are both refused with 422.
  EXPECT_EQ(send("POST", "/api/emails/deliver", "email[screencast_id]=" + id, token).status, 422);
  EXPECT_EQ(
      send("POST", "/api/emails", "email[screencast_id]=999&email[recipients][]=a", token).status,
      422);
}

// Each step adds a fault on /api/screencasts and expects its effect on the next request. The
// effects are a 500 that JsonReply refuses, an HTML body refused for its content type, a dropped
// connection, a delay longer than the client's limit, and a refusal that stops the server.
TEST_F(DevServerTest, InjectedFaults) {
  const std::string token = sign_up();
  // ms becomes the fault's duration; kinds that need no duration leave it at zero.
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
  // transport_failed means no HTTP answer came at all, as when the connection closes without a
  // reply.
  EXPECT_TRUE(send("GET", "/api/screencasts", "", token).transport_failed());

  add(Fault::Kind::delay, 300);
  // This request carries no tokens. The 300 ms delay outlasts its 100 ms total timeout, so the
  // client gives up before any answer comes.
  HttpRequest slow;
  slow.url = server_->base_url() + "/api/screencasts";
  slow.timeouts.total = std::chrono::milliseconds(100);
  EXPECT_TRUE(NetworkThread::shared().perform_blocking(slow).transport_failed());

  // A refuse lasting 60000 ms makes the server stop accepting: the request fails, is_running turns
  // false, and a second request fails too. stop() followed by start() brings the server back, and
  // the user's token still works.
  add(Fault::Kind::refuse, 60000);
  EXPECT_TRUE(send("GET", "/api/screencasts", "", token).transport_failed());
  EXPECT_TRUE(test_support::wait_until([&] { return !server_->is_running(); }));
  EXPECT_TRUE(send("GET", "/api/screencasts", "", token).transport_failed());
  server_->stop();
  ASSERT_TRUE(server_->start());
  EXPECT_EQ(send("GET", "/api/screencasts", "", token).status, 200);
}

// A delay on every request cannot take every worker: the ones it may not hold answer 503 at
// once, the development routes still find a worker, and clearing the faults lets the held
// requests go on.
TEST_F(DevServerTest, DelaysNeverHoldEveryWorker) {
  // With 8 workers, 2 must answer 503 at once and the other 6 are held by the delay.
  auto small = options();
  small.workers = 8;
  restart(small);
  Fault delay;
  delay.kind = Fault::Kind::delay;
  delay.path = "/api/*";
  // A count of -1 keeps the fault for every request, and 5 minutes outlasts the test. The held
  // requests can therefore end only when the faults are cleared.
  delay.count = -1;
  delay.duration = std::chrono::minutes(5);
  server_->faults().add(delay);

  std::vector<std::unique_ptr<RawConnection>> held;
  // The raw connections send a bare request with no tokens, so once released each is expected to
  // get 401.
  for (int i = 0; i < small.workers; ++i) {
    held.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(held.back()->connected());
    ASSERT_TRUE(held.back()->send("GET /api/screencasts HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(server_->port()) + "\r\n\r\n"));
  }
  int busy = 0;
  for (auto& connection : held) {
    // 300 ms per connection is enough for a 503 to arrive, and a held connection returns empty.
    // Bytes read here are consumed, so the second loop sees only what comes afterwards.
    const std::string reply = connection->reply(std::chrono::milliseconds(300));
    if (status_line(reply).starts_with("HTTP/1.1 503")) ++busy;
  }
  EXPECT_EQ(busy, 2) << "a quarter of the workers is never held";

  // The development route gets a 10 s limit and must be answered even though six workers are held.
  HttpRequest clear;
  clear.method = "DELETE";
  clear.url = server_->base_url() + "/__dev/faults";
  clear.timeouts.total = std::chrono::seconds(10);
  EXPECT_EQ(NetworkThread::shared().perform_blocking(clear).status, 200);
  int answered = 0;
  // Only the 6 held connections can show a 401. The two that already got their 503 have nothing
  // more to read.
  for (auto& connection : held) {
    if (status_line(connection->reply(std::chrono::seconds(10))).starts_with("HTTP/1.1 401"))
      ++answered;
  }
  EXPECT_EQ(answered, small.workers - 2) << "the held requests go on once the faults are cleared";
}

// A fault with count 1 fails only the first matching request: the first SSO call gets 500 and the
// second gets 200.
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
  // Three entries: create_user, the failed SSO call and the successful one. The POST to
  // /__dev/faults is not among them.
  auto requests = reply_of(NetworkThread::shared().perform_blocking(journal))["requests"];
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["path"], "/api/sessions/create_user");
  // The password value in the journal body is replaced by [masked]. The email keeps its raw @
  // because sign_up sends it unescaped.
  EXPECT_EQ(requests[0]["body"], "email=ann@example.com&name=Ann&password=[masked]");
  EXPECT_EQ(requests[1]["status"], 500);
  EXPECT_EQ(requests[2]["method"], "POST");
}

// A second server built on the same data directory still knows the user's token and lists the one
// screencast.
TEST_F(DevServerTest, DataSurvivesARestart) {
  const std::string token = sign_up();
  reply_of(send("POST", "/api/screencasts", "", token));
  server_.reset();
  server_ = std::make_unique<DevServer>(options());
  ASSERT_TRUE(server_->start());
  EXPECT_EQ(reply_of(send("GET", "/api/screencasts", "", token))["screencasts"].size(), 1u);
}

TEST_F(DevServerTest, ARequestThatNamesNoLengthHasNoBody) {
  // The server would wait an hour for a body that never comes.
  auto slow = options();
  // With an hour to wait, a server that expected a body would outlast reply()'s 20 s limit and the
  // status check would fail. Success therefore shows that each POST, PUT and DELETE without a
  // length is handled at once.
  slow.read_timeout = std::chrono::hours(1);
  restart(slow);
  const std::string token = sign_up();
  const std::string id = new_screencast(token);
  const std::string head = "Host: 127.0.0.1:" + std::to_string(server_->port()) +
                           "\r\nAuthorization: Token token=\"" + kToken +
                           "\"\r\nUser-Agent: Quorbly v0.1.0 user_auth=" + token + "\r\n\r\n";
  // DELETE comes last because it removes the screencast that done_recording uses.
  const std::string lines[] = {"POST /api/screencasts HTTP/1.1\r\n",
                               "PUT /api/screencasts/" + id + "/done_recording HTTP/1.1\r\n",
                               "POST /api/sso_tokens HTTP/1.1\r\n",
                               "DELETE /api/screencasts/" + id + " HTTP/1.1\r\n"};
  for (const std::string& line : lines) {
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.send(line + head));
    const std::string reply = connection.reply();
    // The deletion answers 204 No Content and the other requests answer 200 OK.
    EXPECT_TRUE(status_line(reply) == "HTTP/1.1 200 OK" ||
                status_line(reply) == "HTTP/1.1 204 No Content")
        << line << reply;
  }
}

TEST_F(DevServerTest, ANormalRequestIsAnsweredWhileEightSlowClientsAreConnected) {
  auto slow = options();
  slow.read_timeout = std::chrono::hours(1);  // slow clients are not let go meanwhile
  restart(slow);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> clients;
  // Odd-numbered clients stop after the request line and Host, without the blank line that ends
  // the head. Even ones send a full head with Content-Length 1000 but only the 6 bytes of email=.
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(clients.back()->connected());
    // Half stop within their head, half within their body.
    ASSERT_TRUE(clients.back()->send(i % 2 ? "GET /api/screencasts HTTP/1.1\r\n" + host
                                           : "POST /api/sessions/authenticate HTTP/1.1\r\n" + host +
                                                 "Content-Length: 1000\r\n\r\nemail="));
  }
  // /watch/none needs no tokens and is answered 404. Getting that answer within 20 s shows a
  // worker is free despite the eight stalled connections.
  HttpRequest request;
  request.url = server_->base_url() + "/watch/none";
  request.timeouts.total = std::chrono::seconds(20);
  EXPECT_EQ(NetworkThread::shared().perform_blocking(request).status, 404);
}

TEST_F(DevServerTest, SlowClientsAreLetGoAfterTheReadTimeout) {
  auto quick = options();
  // 200 ms of silence is enough for the server to let a client go.
  quick.read_timeout = std::chrono::milliseconds(200);
  restart(quick);
  // This connection never finishes its head. The second one declares 1000 bytes of body and sends
  // 6.
  RawConnection head(server_->port());
  ASSERT_TRUE(head.send("GET /api/screencasts HTTP/1.1\r\nHost: x\r\n"));
  RawConnection body(server_->port());
  ASSERT_TRUE(
      body.send("POST /api/sessions/authenticate HTTP/1.1\r\nHost: x\r\n"
                "Content-Length: 1000\r\n\r\nemail="));
  // Each ends with the connection closed (after a 400 for the body), long before the limit.
  const std::string head_reply = head.reply(std::chrono::seconds(20));
  // The stalled head may be closed with or without a 400 first. The second, empty reply() shows
  // the connection is closed, because reply returns at once on end of stream.
  EXPECT_TRUE(head_reply.empty() || status_line(head_reply) == "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(head.reply(std::chrono::seconds(20)), "");
  EXPECT_EQ(status_line(body.reply(std::chrono::seconds(20))), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(body.reply(std::chrono::seconds(20)), "");
}

TEST_F(DevServerTest, AFailedWriteIsReportedAndTheEarlierStateKept) {
  // Shared with the server through options, so the test can switch failures on and off while the
  // server runs.
  auto writer = std::make_shared<FailingWriter>();
  auto with_writer = options();
  with_writer.file_writer = writer;
  restart(with_writer);
  const std::string token = sign_up();
  const std::string id = new_screencast(token);
  // One 1000-byte chunk is stored while writes still succeed. Its path is kept to check that it
  // survives the failures.
  ASSERT_EQ(upload(id, 1, false, chunk_file(std::string(1000, 'a')), token).status, 200);
  const std::string first_chunk = server_->store().chunks(id)[0]["path"];

  struct Case {
    int error;
    int status;
  };
  // Each error is tried on every route that writes: ENOSPC must map to 507 and EIO to 500. The
  // second upload tries to replace chunk 1 with 3000 bytes, and DELETE tries to remove the
  // screencast.
  for (const Case c : {Case{ENOSPC, 507}, Case{EIO, 500}}) {
    writer->fail_with = c.error;
    EXPECT_EQ(
        send("POST", "/api/sessions/create_user", "email=bo%40example.com&name=Bo&password=secret1")
            .status,
        c.status);
    EXPECT_EQ(send("POST", "/api/sessions/authenticate_with_google",
                   "google_auth[email]=g%40example.com&google_auth[uid]=7")
                  .status,
              c.status);
    EXPECT_EQ(send("POST", "/api/screencasts", "", token).status, c.status);
    EXPECT_EQ(upload(id, 2, true, chunk_file(std::string(2000, 'b')), token).status, c.status);
    EXPECT_EQ(upload(id, 1, false, chunk_file(std::string(3000, 'c')), token).status, c.status);
    EXPECT_EQ(send("PUT", "/api/screencasts/" + id + "/done_recording", "", token).status,
              c.status);
    EXPECT_EQ(send("POST", "/api/sso_tokens", "", token).status, c.status);
    const std::string email = "email[recipients][]=cy%40example.com&email[screencast_id]=" + id;
    EXPECT_EQ(send("POST", "/api/emails", email, token).status, c.status);
    EXPECT_EQ(send("POST", "/api/emails/deliver", email, token).status, c.status);
    EXPECT_EQ(send("DELETE", "/api/screencasts/" + id, "", token).status, c.status);
  }
  writer->fail_with = 0;

  // After the failures the store must hold only what was there before. That means no user bo (so
  // sign-in gives 401), one screencast, and one 1000-byte chunk at its old path with one file in
  // its directory. There must also be no thumbnail (its URL gives 404) and an empty outbox.
  auto check = [&] {
    EXPECT_EQ(send("POST", "/api/sessions/authenticate", "email=bo%40example.com&password=secret1")
                  .status,
              401);
    EXPECT_EQ(reply_of(send("GET", "/api/screencasts", "", token))["screencasts"].size(), 1u);
    auto chunks = server_->store().chunks(id);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0]["size"], 1000);
    EXPECT_EQ(chunks[0]["path"], first_chunk);
    EXPECT_EQ(std::filesystem::file_size(first_chunk), 1000u);
    auto screencast = reply_of(send("GET", "/api/screencasts/" + id, "", token))["screencast"];
    EXPECT_TRUE(screencast["big_thumbnail_image_url"].is_null());
    HttpRequest image;
    image.url = server_->base_url() + "/thumbnails/" + id + ".png";
    EXPECT_EQ(NetworkThread::shared().perform_blocking(image).status, 404);
    EXPECT_TRUE(std::filesystem::is_empty(data_ / "outbox"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_ / "chunks" / id),
                            std::filesystem::directory_iterator()),
              1);
  };
  check();
  restart(options());  // what was answered as stored is what a restart finds
  check();
}

// Writing twice replaces the content whole. A write into a missing directory returns ENOENT rather
// than creating the directory. The folder ends with one entry, so neither write leaves a temporary
// file behind.
TEST(DurableFileWriter, ReplacesTheFileWholeAndLeavesNothingElse) {
  const auto folder = test_support::make_temp_dir("durable-writer");
  DurableFileWriter writer;
  EXPECT_EQ(writer.write(folder / "a.json", "first"), 0);
  EXPECT_EQ(writer.write(folder / "a.json", "second"), 0);
  std::ifstream in(folder / "a.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "second");
  EXPECT_EQ(writer.write(folder / "missing" / "b.json", "x"), ENOENT);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

// Five thousand nested brackets or braces are refused with 400 by both JSON development routes.
TEST_F(DevServerTest, DeeplyNestedBodiesAreRefused) {
  const std::string deep_json = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_EQ(control("POST", "/__dev/faults", deep_json).status, 400);
  EXPECT_EQ(
      control("POST", "/__dev/refuse", std::string(5000, '{') + std::string(5000, '}')).status,
      400);
  std::string deep_key = "name";  // within the size a form may have
  // 2000 repetitions of [] make a key of 4004 characters: nested 2000 levels deep, yet short.
  for (int i = 0; i < 2000; ++i)
    deep_key += "[]";
  EXPECT_EQ(send("POST", "/api/sessions/create_user", deep_key + "=1").status, 400);
  EXPECT_EQ(send("POST", "/api/sessions/authenticate_with_google", "google_auth" + deep_key + "=1")
                .status,
            400);
  // A body within the limit is taken.
  EXPECT_EQ(control("POST", "/__dev/faults", R"([{"kind":"drop","path":"/nowhere"}])").status, 200);
}

// Four journal entries: the sign-up, the GET with the user's token, the sign-in whose password
// sits under user[password], and the watch page with sso_token in its query. The listing over HTTP
// must contain none of the four secrets anywhere in its body.
TEST_F(DevServerTest, TheJournalOverHttpMasksSecrets) {
  const std::string token = sign_up();
  send("GET", "/api/screencasts", "", token);
  send("POST", "/api/sessions/authenticate", "email=ann%40example.com&user[password]=secret1");
  HttpRequest page;
  page.url = server_->base_url() + "/watch/x?sso_token=ssosecret&t=3";
  NetworkThread::shared().perform_blocking(page);

  const auto listing = control("GET", "/__dev/requests");
  const std::string secrets[] = {"secret1", token, kToken, "ssosecret"};
  for (const std::string& secret : secrets) {
    EXPECT_EQ(listing.body.find(secret), std::string::npos) << secret;
  }
  auto requests = reply_of(listing)["requests"];
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["body"], "email=ann@example.com&name=Ann&password=[masked]");
  // The masked body keeps its %40 as sent, while entry 0 shows @ because sign_up sent it raw.
  // Masking also matches the nested key user[password].
  EXPECT_EQ(requests[2]["body"], "email=ann%40example.com&user[password]=[masked]");
  EXPECT_EQ(requests[3]["query"], "sso_token=[masked]&t=3");
  // In the GET's headers, Authorization is masked whole, but in User-Agent only the token after
  // user_auth= is masked.
  for (const auto& header : requests[1]["headers"]) {
    if (header[0] == "Authorization") {
      EXPECT_EQ(header[1], "[masked]");
    } else if (header[0] == "User-Agent") {
      EXPECT_EQ(header[1], "Quorbly v0.1.0 user_auth=[masked]");
    }
  }
  // In the process, tests see the requests as they came.
  EXPECT_EQ(server_->journal().requests()[0].body,
            "email=ann@example.com&name=Ann&password=secret1");
}

TEST(RequestJournal, KeepsTheLatestRequestsWithinItsLimits) {
  // The limits are at most 3 entries, 2500 bytes in all, and 1000 bytes kept of any body.
  RequestJournal journal({/*max_entries=*/3, /*max_bytes=*/2500, /*max_body_bytes=*/1000});
  auto request = [](int n, size_t body) {
    ReceivedRequest r;
    r.method = "POST";
    r.path = "/" + std::to_string(n);
    r.body = std::string(body, 'x');
    return r;
  };
  // Four small requests go into three places, so the oldest, /1, is dropped and /2 comes first.
  for (int n = 1; n <= 4; ++n)
    journal.record(request(n, 10));
  auto kept = journal.requests();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].path, "/2");

  // A body of 50,000,000 bytes is cut to its first 1000 bytes, while body_size still reports the
  // full length.
  journal.record(request(5, 50'000'000));
  kept = journal.requests();
  EXPECT_EQ(kept.back().body.size(), 1000u);
  EXPECT_EQ(kept.back().body_size, 50'000'000u);
  // Four more requests carry 900-byte bodies. The total of size() over what is kept must stay
  // within 2500 bytes, and the newest, /9, must be kept.
  for (int n = 6; n <= 9; ++n)
    journal.record(request(n, 900));
  kept = journal.requests();
  size_t bytes = 0;
  for (const auto& r : kept)
    bytes += r.size();
  EXPECT_LE(bytes, 2500u);
  EXPECT_EQ(kept.back().path, "/9");
}

TEST_F(DevServerTest, LargeRefusedBodiesDoNotGrowTheJournal) {
  auto roomy = options();
  // 8 << 20 is 8 MiB and the body, 4 << 20, is 4 MiB, under the limit, so each body is read whole;
  // with no tokens each request gets 401. Eight of them, 32 MiB in all, must leave the journal
  // within the default max_bytes, while every entry still records a body_size of 4 MiB.
  roomy.max_body_bytes = 8 << 20;
  restart(roomy);
  HttpRequest request;
  request.method = "POST";
  request.url = server_->base_url() + "/api/sessions/authenticate";
  request.headers = {{"Content-Type", "application/octet-stream"}};
  request.body = std::string(4 << 20, 'x');
  request.has_body = true;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(NetworkThread::shared().perform_blocking(request).status, 401);
  }
  size_t bytes = 0;
  for (const auto& received : server_->journal().requests()) {
    bytes += received.size();
    EXPECT_EQ(received.body_size, 4u << 20);
  }
  EXPECT_LE(bytes, RequestJournal::Limits().max_bytes);
}

TEST_F(DevServerTest, DevelopmentRoutesAnswerOnlyLocalTools) {
  const std::string own = "127.0.0.1:" + std::to_string(server_->port());
  const HeaderList refused[] = {
      {{"Origin", "http://evil.example"}},
      {{"Origin", "null"}},
      {{"Host", "evil.example:" + std::to_string(server_->port())}},
      {{"Host", "localhost:" + std::to_string(server_->port())}},
      {{"Host", "127.0.0.1"}},
  };
  const std::string fault = R"({"kind":"status_500","path":"*","count":-1})";
  for (const auto& headers : refused) {
    EXPECT_EQ(control("POST", "/__dev/faults", fault, headers).status, 403) << headers[0].second;
    EXPECT_EQ(control("GET", "/__dev/requests", "", headers).status, 403) << headers[0].second;
    EXPECT_EQ(control("POST", "/__dev/refuse", "{}", headers).status, 403);
  }
  EXPECT_EQ(send("POST", "/api/sessions/create_user", "").status, 200);  // no fault was installed
  // is_running shows the refused POST to /__dev/refuse did not stop the server. The last check
  // shows the correct Host alone is let through.
  EXPECT_TRUE(server_->is_running());
  EXPECT_EQ(control("GET", "/__dev/requests", "", {{"Host", own}}).status, 200);
}

TEST_F(DevServerTest, AGoogleSignInNeverTakesOverAnotherAccount) {
  // A Google sign-in whose email matches a password account, in any case, is refused with 422, and
  // its body must not contain that account's token. The account stays an email account with a null
  // uid.
  const std::string password_token = sign_up("ann@example.com");
  auto google = [this](const std::string& email, const std::string& uid) {
    return send("POST", "/api/sessions/authenticate_with_google",
                "google_auth[email]=" + email + "&google_auth[uid]=" + uid);
  };
  auto taken = google("ANN%40example.com", "555");
  EXPECT_EQ(taken.status, 422);
  EXPECT_EQ(taken.body.find(password_token), std::string::npos);
  auto user = reply_of(
      send("POST", "/api/sessions/authenticate", "email=ann%40example.com&password=secret1"));
  EXPECT_EQ(user["provider"], "email");
  EXPECT_TRUE(user["uid"].is_null());

  auto first = reply_of(google("g%40example.com", "109"));
  EXPECT_EQ(google("g%40example.com", "110").status, 422);  // another Google account
  EXPECT_EQ(reply_of(google("g%40example.com", "109"))["auth_token"], first["auth_token"]);
}

TEST_F(DevServerTest, AWrongMethodIsNotAllowed) {
  struct Case {
    const char* method;
    std::string path;
    int status;
    const char* allow;
  };
  // User routes here get the application token but no user token, yet answer 405 rather than 401,
  // so the method is checked before the user. The Allow header lists the path's methods. An
  // unknown path is 404 with an empty Allow.
  const Case cases[] = {
      {"PUT", "/api/screencasts", 405, "GET, POST"},
      {"GET", "/api/sessions/authenticate", 405, "POST"},
      {"POST", "/api/screencasts/1", 405, "GET, DELETE"},
      {"GET", "/api/screencasts/1/done_recording", 405, "PUT"},
      {"DELETE", "/thumbnails/1.png", 405, "GET"},
      {"PUT", "/__dev/faults", 405, "POST, DELETE"},
      {"GET", "/api/nothing", 404, ""},
  };
  for (const auto& c : cases) {
    auto response = send(c.method, c.path, "");
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(response.header("Allow"), c.allow) << c.method << " " << c.path;
  }
}

TEST_F(DevServerTest, BadFaultParametersAreUnprocessable) {
  struct Case {
    const char* path;
    std::string body;
    int status;
  };
  // Wrong types, a zero count, a negative duration, an unknown key such as paht, a missing or
  // unknown kind, and a JSON value that is not an object or a list are 422. /__dev/refuse refuses
  // a list too. Text that is not JSON is 400.
  const Case cases[] = {
      {"/__dev/faults", R"({"kind":"status_500","count":"3"})", 422},
      {"/__dev/faults", R"({"kind":"status_500","count":0})", 422},
      {"/__dev/faults", R"({"kind":"delay","ms":-5})", 422},
      {"/__dev/faults", R"({"kind":"delay","ms":"soon"})", 422},
      {"/__dev/faults", R"({"kind":"drop","method":5})", 422},
      {"/__dev/faults", R"({"kind":"drop","path":7})", 422},
      {"/__dev/faults", R"({"kind":"drop","paht":"/api/*"})", 422},
      {"/__dev/faults", R"({"path":"/api/*"})", 422},
      {"/__dev/faults", R"([{"kind":"drop"},{"kind":"explode"}])", 422},
      {"/__dev/faults", R"("drop")", 422},
      {"/__dev/faults", "not json", 400},
      {"/__dev/refuse", R"({"ms":"soon"})", 422},
      {"/__dev/refuse", R"({"ms":-1})", 422},
      {"/__dev/refuse", R"([1])", 422},
      // Durations a clock cannot hold.
      {"/__dev/refuse", R"({"ms":9223372036854775807})", 422},
      {"/__dev/refuse", R"({"ms":18446744073709551615})", 422},
      {"/__dev/refuse", R"({"ms":86400001})", 422},
      {"/__dev/faults", R"({"kind":"delay","ms":9223372036854775807})", 422},
      {"/__dev/faults", R"({"kind":"refuse","ms":18446744073709551615})", 422},
  };
  // Among the durations, 9223372036854775807 is the largest signed 64-bit value and
  // 18446744073709551615 the largest unsigned one. 86400001 ms is one millisecond past 24 hours.
  // All of them must be 422.
  for (const auto& c : cases) {
    EXPECT_EQ(control("POST", c.path, c.body).status, c.status) << c.path << " " << c.body;
  }
  // None of them was put in force, not even the good half of a list.
  const std::string token = sign_up();
  EXPECT_EQ(send("GET", "/api/screencasts", "", token).status, 200);
  EXPECT_TRUE(server_->is_running());
}

// A Host header naming another site must not reach the links: both the watch URL and the thumbnail
// URL must start with the server's base URL.
TEST_F(DevServerTest, LinksNameTheServersOwnAddressWhateverTheHost) {
  const std::string token = sign_up();
  auto created = reply_of(
      send("POST", "/api/screencasts", "", token, "", {{"Host", "evil.example"}}))["screencast"];
  const std::string watch = created["public_watch_url"];
  EXPECT_EQ(watch.rfind(server_->base_url() + "/watch/", 0), 0u) << watch;
  const std::string id = std::to_string(created["id"].get<int>());
  auto done = reply_of(send("PUT", "/api/screencasts/" + id + "/done_recording", "", token, "",
                            {{"Host", "evil.example:80"}}))["screencast"];
  EXPECT_EQ(done["big_thumbnail_image_url"], server_->base_url() + "/thumbnails/" + id + ".png");
}

TEST(DevServerProgram, ServesOnTheGivenPortAndEndsOnSigterm) {
  const auto data = test_support::make_temp_dir("devserver-program");
  const int port = test_support::free_tcp_port();
  // Runs the built program as a child with its own port, data directory and token, and writes its
  // output to out.log.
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
  // The program needs time to start listening, so the request is repeated until it gets an HTTP
  // answer rather than a transport failure.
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
  // SIGTERM must end the program with exit status 0 within 10 s, and store.json must exist in the
  // data directory afterwards.
  EXPECT_EQ(program.wait(std::chrono::seconds(10)), 0);
  EXPECT_TRUE(std::filesystem::exists(data / "store.json"));
}

TEST(DevServerProgram, EndsWithExitZeroOnEverySigterm) {
  const auto data = test_support::make_temp_dir("devserver-sigterm");
  // Forty times in a row, a fresh program gets SIGTERM as soon as its port accepts a connection,
  // and each run must exit 0 within 20 s. The runs share one data directory.
  for (int run = 0; run < 40; ++run) {
    const int port = test_support::free_tcp_port();
    test_support::ChildProcess program(
        {QUORBLY_BINARY_DIR "/tools/devserver/quorbly-devserver", "--port", std::to_string(port),
         "--data", data.string(), "--api-token", kToken},
        {}, data / "out.log");
    // The temporary RawConnection closes right after the check, so no connection is open when the
    // signal arrives.
    ASSERT_TRUE(test_support::wait_until([&] { return RawConnection(port).connected(); })) << run;
    ::kill(program.pid(), SIGTERM);
    ASSERT_EQ(program.wait(std::chrono::seconds(20)), 0) << "run " << run;
  }
}

TEST(DevServerProgram, RefusesABadCommandLine) {
  test_support::ChildProcess program(
      {QUORBLY_BINARY_DIR "/tools/devserver/quorbly-devserver", "--port"});
  // --port without its value must end the program with exit status 2.
  EXPECT_EQ(program.wait(std::chrono::seconds(10)), 2);
}

TEST_F(DevServerTest, BytesThatAreNotUtf8AreEscapedInTheJournalAndRefusedAsText) {
  RawConnection raw(server_->port());
  // The raw request has a 0xff byte and %FE in its path, and a lone 0xe9 byte in a header. Its
  // 4-byte body is 0xc3, '(', a backslash and n, which is exactly what Content-Length 4 counts.
  ASSERT_TRUE(
      raw.send("POST /api/\xff%FE HTTP/1.1\r\nHost: x\r\nX-Name: caf\xe9\r\n"
               "Content-Type: text/plain\r\nContent-Length: 4\r\n\r\n\xc3\x28\\n"));
  EXPECT_EQ(status_line(raw.reply()), "HTTP/1.1 404 Not Found");

  // A form whose texts are not UTF-8 is refused, wherever the text is.
  const std::string forms[] = {"email=a%40example.com&name=%FF&password=secret1",
                               "email=a%40example.com&na%FFme=Ann&password=secret1",
                               "email=%C0%80%40example.com&name=Ann&password=secret1"};
  // Invalid bytes in a value, invalid bytes in a key, and the overlong sequence C0 80 are each
  // refused with 400 and the error text below.
  for (const std::string& form : forms) {
    auto refused = send("POST", "/api/sessions/create_user", form);
    EXPECT_EQ(refused.status, 400) << form;
    EXPECT_EQ(json::parse(refused.body, nullptr, false).value("error", ""),
              "The parameters are not UTF-8 text");
  }
  EXPECT_EQ(send("POST", "/api/sessions/authenticate", "email=%FF&password=x").status, 400);
  // Text that is UTF-8 is taken as it is.
  auto user = reply_of(send("POST", "/api/sessions/create_user",
                            "email=c%40example.com&name=Caf%C3%A9&password=secret1"));
  // The reply's name is the two bytes C3 A9 that were sent as %C3%A9, taken as given.
  EXPECT_EQ(user["name"], "Caf\u00e9");

  const auto listing = control("GET", "/__dev/requests");
  ASSERT_EQ(listing.status, 200) << listing.body;
  auto requests = reply_of(listing)["requests"];
  // Six entries: the raw request, the three refused forms, the refused sign-in and the successful
  // registration. The registration is last, with status 200.
  ASSERT_EQ(requests.size(), 6u);
  // Bytes that are not UTF-8 are written as backslash, x and two hex digits. %FE is decoded before
  // escaping, so it shows as xfe. A backslash in the body is doubled so that it cannot be read as
  // an escape.
  EXPECT_EQ(requests[0]["path"], "/api/\\xff\\xfe");
  EXPECT_EQ(requests[0]["body"], "\\xc3(\\\\n");
  bool header_seen = false;
  for (const auto& header : requests[0]["headers"]) {
    if (header[0] == "X-Name") {
      EXPECT_EQ(header[1], "caf\\xe9");
      header_seen = true;
    }
  }
  EXPECT_TRUE(header_seen);
  EXPECT_EQ(requests[5]["status"], 200);
  EXPECT_EQ(control("DELETE", "/__dev/requests").status, 200);
}

// Each raw request sends its head and a few bytes. The reply must arrive without the rest of the
// body, carry Connection: close, and be followed by end of stream.
TEST_F(DevServerTest, BodiesLongerThanTheirRouteTakesAreRefusedBeforeTheyAreRead) {
  const std::string token = sign_up();
  const std::string id = new_screencast(token);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  struct Case {
    std::string head;
    std::string status;
  };
  // Only the head and a few bytes are sent: the reply comes without the rest of the body.
  const Case cases[] = {
      {"POST /api/sessions/authenticate HTTP/1.1\r\n" + host +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 104857600\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"POST /__dev/faults HTTP/1.1\r\n" + host +
           "Content-Type: application/json\r\nContent-Length: 2000000\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"POST /api/screencasts/" + id + "/video_chunks.json HTTP/1.1\r\n" + host +
           "Authorization: Token " + kToken + "\r\nUser-Agent: Quorbly v0.1.0 user_auth=" + token +
           "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 209715200\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"POST /api/sessions/authenticate HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n",
       "HTTP/1.1 411 Length Required"},
      {"POST /api/sessions/authenticate HTTP/1.1\r\n" + host + "Content-Length: lots\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  // The declared lengths are 104857600 bytes (100 MiB) for a sign-in form, 2000000 for a fault
  // list and 209715200 bytes (200 MiB) for a chunk. Chunked transfer gets 411 and a non-numeric
  // length gets 400.
  for (const auto& c : cases) {
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.send(c.head + "\r\n--b\r\nemail=ann"));
    const std::string reply = connection.reply();
    EXPECT_EQ(status_line(reply), c.status) << c.head;
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
    EXPECT_EQ(connection.reply(), "") << "the connection is closed after the reply";
  }
  // A whole body too long gets its answer too, and one within the limit is read.
  EXPECT_EQ(send("POST", "/api/sessions/authenticate", "email=" + std::string(2 << 20, 'a')).status,
            413);
  // The 2 MiB sign-in form above (2 << 20 bytes of a after email=) is refused with 413, while this
  // 3 MiB chunk (3 << 20) is accepted, so each route has its own limit.
  EXPECT_EQ(upload(id, 1, false, chunk_file(std::string(3 << 20, 'v')), token).status, 200);
  EXPECT_EQ(send("GET", "/api/screencasts", "", token).status, 200);
}

TEST_F(DevServerTest, FortySlowClientsDoNotTakeEveryWorker) {
  auto slow = options();
  // Forty connections each stop inside a header value. With both timeouts at an hour none is
  // dropped by time, yet /watch/none must still get its 404 within 10 s.
  slow.read_timeout = std::chrono::hours(1);
  slow.request_budget = std::chrono::hours(1);  // none is let go meanwhile
  restart(slow);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(clients.back()->connected());
    ASSERT_TRUE(clients.back()->send("GET /api/screencasts HTTP/1.1\r\n" + host + "X-Slow: "));
  }
  HttpRequest request;
  request.url = server_->base_url() + "/watch/none";
  request.timeouts.total = std::chrono::seconds(10);
  EXPECT_EQ(NetworkThread::shared().perform_blocking(request).status, 404);
  // Stopping does not wait for them either.
  std::atomic<bool> stopped = false;
  // stop() runs on its own thread so the test can bound the wait with wait_until instead of
  // blocking on stop(). join follows once stop() has returned.
  std::thread stopping([&] {
    server_->stop();
    stopped = true;
  });
  EXPECT_TRUE(test_support::wait_until([&] { return stopped.load(); }));
  stopping.join();
}

TEST_F(DevServerTest, AClientTricklingItsRequestIsLetGoAfterItsBudget) {
  auto budget = options();
  budget.read_timeout = std::chrono::seconds(5);  // never passed: a byte comes every few ms
  // The whole request must arrive within 300 ms, however often its bytes come.
  budget.request_budget = std::chrono::milliseconds(300);
  restart(budget);
  RawConnection trickle(server_->port());
  ASSERT_TRUE(trickle.send("GET /api/screencasts HTTP/1.1\r\nHost: x\r\nX-Slow: "));
  bool let_go = false;
  // Each pass sends one byte, then waits up to 5 ms for a close, up to 2000 times, so the trickle
  // goes on for about 10 s at most. A failed send, from a reset or from EPIPE thanks to
  // MSG_NOSIGNAL, also counts as being let go.
  for (int i = 0; i < 2000 && !let_go; ++i) {
    let_go = !trickle.send("a") || trickle.closed_by_server(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(let_go);
  // The server serves on.
  EXPECT_EQ(send("POST", "/api/sessions/create_user", "").status, 200);
}

// Without a control call, the feed offers app_version and a download URL on the server. POST
// /__dev/update_feed replaces the version, and DELETE goes back to app_version.
TEST_F(DevServerTest, TheUpdateFeedOffersTheVersionBeingDevelopedUntilToldOtherwise) {
  auto own = options();
  own.app_version = "3.1.4";
  restart(own);
  HttpRequest feed;
  feed.url = server_->base_url() + "/updates/feed.json";
  EXPECT_EQ(reply_of(NetworkThread::shared().perform_blocking(feed)),
            json({{"version", "3.1.4"}, {"download_url", server_->base_url() + "/download"}}));

  auto offered = control("POST", "/__dev/update_feed", R"({"version":"9.0.0"})");
  EXPECT_EQ(offered.status, 200);
  EXPECT_EQ(reply_of(NetworkThread::shared().perform_blocking(feed))["version"], "9.0.0");
  // An empty object, a non-string version, a list and a non-string download_url are each refused
  // with 422.
  for (const char* bad :
       {R"({})", R"({"version":9})", R"(["9.0"])", R"({"version":"9.0","download_url":1})"}) {
    EXPECT_EQ(control("POST", "/__dev/update_feed", bad).status, 422) << bad;
  }
  EXPECT_EQ(control("DELETE", "/__dev/update_feed").status, 200);
  EXPECT_EQ(reply_of(NetworkThread::shared().perform_blocking(feed))["version"], "3.1.4");
}

TEST_F(DevServerTest, GooglesStandInRefusesAScopeThatIsNotText) {
  GoogleStandIn google;
  server_->stop();
  server_ = std::make_unique<DevServer>(options());
  server_->add_routes([&google](httplib::Server& routes) { google.mount(routes); });
  ASSERT_TRUE(server_->start());
  // A complete authorization request with an S256 code challenge, with only the scope value left
  // to append.
  const std::string ask = std::string(GoogleStandIn::kAuthorizationPath) +
                          "?client_id=" + GoogleStandIn::Options().client_id +
                          "&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcb&response_type=code"
                          "&code_challenge=abc&code_challenge_method=S256&scope=";
  // A readable scope must be answered by a redirect carrying code=, and a scope holding the byte
  // 0xFF by a redirect carrying error=invalid_scope; both are 302.
  for (const auto& [scope, answer] :
       {std::pair{"email%20profile", "code="}, std::pair{"email%FF", "error=invalid_scope"}}) {
    HttpRequest request;
    request.url = server_->base_url() + ask + scope;
    const auto response = NetworkThread::shared().perform_blocking(request);
    EXPECT_EQ(response.status, 302) << scope;
    EXPECT_NE(response.header("Location").find(answer), std::string::npos)
        << scope << ": " << response.header("Location");
  }
}

}  // namespace
}  // namespace quorbly::devserver
