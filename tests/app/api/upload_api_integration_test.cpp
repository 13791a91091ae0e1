/*
 * Integration tests of UploadAPI's chunk uploads, run against the shared fixture's development
 * server and, in the derived fixture, against a small server of the test's own. Helpers create a
 * screencast in the server's store and write chunk files of made-up bytes. Each upload is started
 * from uploading_queue_, off the loop thread, and the test pumps the loop until the completion
 * callbacks arrive. Afterwards the server's record of requests, its stored chunks, the logs and
 * the traces show how the request was built, how many uploads ran at once, when a file was read,
 * and how failures were reported and gave their slot back.
 */
#include "app/api/upload_api.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

#include "tests/app/api/web_service_fixture.h"
#include "tests/support/net/local_server.h"

namespace quorbly::test_support {
namespace {

using nlohmann::json;

class UploadAPITest : public WebServiceTest {
 protected:
  void SetUp() override {
    WebServiceTest::SetUp();
    // Built over the fixture's session_, which the base SetUp has just made.
    uploads_ = std::make_unique<UploadAPI>(session_);
  }
  void TearDown() override {
    // The uploader is settled and released before the base fixture tears down its server and
    // session.
    settle(*uploads_);
    uploads_.reset();
    WebServiceTest::TearDown();
  }

  // A screencast of the signed-in user and a compressed chunk file for it.
  std::string new_screencast() {
    // The store answers with the new screencast's JSON; its integer id becomes the string form
    // that chunks and addresses use.
    auto reply =
        server_->store()
            .create_screencast(*server_->store().user_for_token(token_), server_->base_url())
            .value;
    return std::to_string(reply["id"].get<int>());
  }

  std::shared_ptr<VideoChunk> chunk(const std::string& screencast_id, int number, bool final_chunk,
                                    size_t size) {
    // The file on disk is named "<id>-<number>.mp4", yet the upload names its part by chunk number
    // alone: chunk 3 goes up as "3.mp4".
    const auto path = data_ / (screencast_id + "-" + std::to_string(number) + ".mp4");
    std::string content(size, '\0');
    // Byte i is (i * 7 + number) mod 251, so chunk 3 begins 3, 10, 17, and chunks of equal size
    // still differ.
    for (size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>((i * 7 + number) % 251);
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the chunk is handed out.
    std::ofstream(path, std::ios::binary) << content;
    auto made = std::make_shared<VideoChunk>(json{
        {"screencast_id", screencast_id}, {"chunk_number", number}, {"final_chunk", final_chunk}});
    made->set_compressed_file_path(path.string());
    return made;
  }

  std::string token_;
  std::unique_ptr<UploadAPI> uploads_;
  // Uploads are started from this queue, not from the loop thread, so the tests can check which
  // thread each callback runs on.
  platform::core::ConcurrentQueue uploading_queue_{"org.quorbly.uploading_queue"};
};

TEST_F(UploadAPITest, SendsTheChunkAsTheServiceExpects) {
  token_ = sign_in();
  const std::string id = new_screencast();
  auto final_chunk = chunk(id, 3, true, 150000);
  // Progress is summed in atomics because it arrives off the loop thread; the completion flags are
  // plain because completion runs on the loop thread, as checked below.
  std::atomic<std::int64_t> sent{0};
  std::atomic<bool> progress_on_main{false};
  bool done = false;
  bool uploaded = false;
  uploading_queue_.async([&] {
    uploads_->upload_video_chunk(
        final_chunk,
        [&](std::int64_t bytes) {
          if (loop_.is_loop_thread()) progress_on_main = true;
          sent += bytes;
        },
        [&](bool success) {
          EXPECT_TRUE(loop_.is_loop_thread());
          uploaded = success;
          done = true;
        });
  });
  ASSERT_TRUE(wait_for(done));
  EXPECT_TRUE(uploaded);
  // The progress reports add up to the file's 150000 bytes.
  EXPECT_EQ(sent.load(), 150000);
  EXPECT_FALSE(progress_on_main);

  auto request = request_to("POST", "/api/screencasts/" + id + "/video_chunks.json");
  // Uploads authorise with "Token <key>", not the quoted token="..." form that the web API sends.
  EXPECT_EQ(request.header("Authorization"), std::string("Token ") + kApiToken);
  EXPECT_EQ(request.header("User-Agent"),
            "Quorbly v" + platform::core::BundleInfo::version() + " user_auth=" + token_);
  // No Accept header is sent with an upload.
  EXPECT_EQ(request.header("Accept"), "");
  EXPECT_NE(request.header("Content-Type").find("multipart/form-data"), std::string::npos);
  // Exactly three form parts: the final flag, the chunk number and the file.
  ASSERT_EQ(request.parts.size(), 3u);
  std::map<std::string, devserver::ReceivedPart> parts;
  for (const auto& part : request.parts)
    parts[part.name] = part;
  EXPECT_EQ(parts["final_chunk"].content, "true");
  EXPECT_EQ(parts["video_chunk[chunk_number]"].content, "3");
  EXPECT_EQ(parts["video"].file_name, "3.mp4");
  EXPECT_EQ(parts["video"].content_type, "video/mp4");
  EXPECT_EQ(parts["video"].size, 150000u);

  auto stored = server_->store().chunks(id);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["chunk_number"], 3);
  EXPECT_EQ(stored[0]["final_chunk"], true);
  auto lines = traces();
  // Traces name the chunk by its number.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "3 - Uploading"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "3 - Uploaded"), lines.end());
}

TEST_F(UploadAPITest, AtMostTwoUploadsRunAtOnceAndEachReportsOnlyItsOwnBytes) {
  token_ = sign_in();
  const std::string id = new_screencast();
  // Each upload takes a while on the server, so they overlap.
  devserver::Fault slow;
  slow.kind = devserver::Fault::Kind::delay;
  slow.path = "/api/screencasts/*/video_chunks.json";
  // A count of -1, unlike the counts of 2 and 3 in later tests, keeps the delay on for every chunk
  // request.
  slow.count = -1;
  slow.duration = std::chrono::milliseconds(300);
  server_->faults().add(slow);

  constexpr int kChunks = 5;
  std::vector<std::shared_ptr<VideoChunk>> chunks;
  for (int n = 1; n <= kChunks; ++n)
    chunks.push_back(chunk(id, n, n == kChunks, 40000 + n * 1000));
  std::array<std::atomic<std::int64_t>, kChunks> sent{};
  int completed = 0;
  int succeeded = 0;
  for (int i = 0; i < kChunks; ++i) {
    // i is captured by value, so each upload reports into its own counter.
    uploading_queue_.async([&, i] {
      uploads_->upload_video_chunk(
          chunks[i], [&, i](std::int64_t bytes) { sent[i] += bytes; },
          [&](bool success) {
            ++completed;
            if (success) ++succeeded;
          });
    });
  }
  // Five 300 ms uploads, two at a time, need at least three rounds, about 900 ms; the 60 s cap
  // only bounds a hang.
  ASSERT_TRUE(loop_.run_until([&] { return completed == kChunks; }, std::chrono::seconds(60)));
  EXPECT_EQ(succeeded, kChunks);
  // Exactly two: the limit held, and the uploads did overlap.
  EXPECT_EQ(server_->most_uploads_in_flight(), 2);
  for (int i = 0; i < kChunks; ++i)
    EXPECT_EQ(sent[i].load(), 40000 + (i + 1) * 1000) << i;
  EXPECT_EQ(server_->store().chunks(id).size(), static_cast<size_t>(kChunks));
}

TEST_F(UploadAPITest, AnUploadWaitingForItsSlotHasNotReadItsFile) {
  token_ = sign_in();
  const std::string id = new_screencast();
  devserver::Fault slow;
  slow.kind = devserver::Fault::Kind::delay;
  slow.path = "/api/screencasts/*/video_chunks.json";
  // Only the first two chunk requests are delayed, 500 ms each.
  slow.count = 2;
  slow.duration = std::chrono::milliseconds(500);
  server_->faults().add(slow);
  auto first = chunk(id, 1, false, 1000);
  auto second = chunk(id, 2, false, 1000);
  auto third = chunk(id, 3, true, 1000);
  int completed = 0;
  std::atomic<int> started{0};
  for (const auto& c : {first, second, third}) {
    uploading_queue_.async([&, c] {
      uploads_->upload_video_chunk(c, nullptr, [&](bool) { ++completed; });
      // started rises only when upload_video_chunk returns, so the third call, waiting for a slot,
      // holds its queue thread until a slot is free.
      ++started;
    });
  }
  // Two uploads run; the third waits for a slot. Its file changes meanwhile, and the new
  // content is what the server gets: nothing of it was read before its turn.
  ASSERT_TRUE(wait_until([&] { return started == 2; }));
  // Still two: the waiting call has not returned.
  EXPECT_EQ(started, 2);
  std::shared_ptr<VideoChunk> waiting;
  // Which chunk waits depends on the order in which the concurrent queue ran the tasks; it is the
  // one with no "Uploading" trace.
  for (const auto& c : {first, second, third}) {
    auto lines = traces();
    const std::string started_line = std::to_string(c->chunk_number()) + " - Uploading";
    if (std::find(lines.begin(), lines.end(), started_line) == lines.end()) waiting = c;
  }
  ASSERT_TRUE(waiting);
  std::ofstream(waiting->compressed_file_path(), std::ios::binary | std::ios::trunc)
      << std::string(2345, 'n');
  ASSERT_TRUE(loop_.run_until([&] { return completed == 3; }, std::chrono::seconds(60)));
  auto stored = server_->store().chunks(id);
  ASSERT_EQ(stored.size(), 3u);
  for (const auto& c : stored) {
    // Only the waiting chunk arrives with the rewritten 2345 bytes; the others keep their 1000.
    EXPECT_EQ(c["size"], c["chunk_number"] == waiting->chunk_number() ? 2345 : 1000);
  }
}

TEST_F(UploadAPITest, AFailedUploadLogsFourLinesAndGivesItsSlotBack) {
  token_ = sign_in();
  const std::string id = new_screencast();
  devserver::Fault fault;
  fault.path = "/api/screencasts/*/video_chunks.json";
  // With no kind set, the fault answers 500, as the log lines below show; a count of 3 covers the
  // three uploads here.
  fault.count = 3;
  server_->faults().add(fault);
  int failed = 0;
  for (int n = 1; n <= 3; ++n) {
    auto c = chunk(id, n, false, 100);
    uploading_queue_.async(
        [&, c] { uploads_->upload_video_chunk(c, nullptr, [&](bool ok) { failed += !ok; }); });
  }
  ASSERT_TRUE(loop_.run_until([&] { return failed == 3; }));
  // Each failure logs four lines in order: the status line, a line with "status 500", one quoting
  // the injected failure's reply, then "Failed to upload clip N".
  auto lines = logs();
  auto failed_line = std::find(lines.begin(), lines.end(), "Failed to upload clip 1");
  ASSERT_NE(failed_line, lines.end());
  // At least three lines must come before the failure line before the lines above it are read.
  ASSERT_GE(failed_line - lines.begin(), 3);
  EXPECT_EQ(*(failed_line - 3), "Request failed: internal server error (500)");
  EXPECT_NE((failed_line - 2)->find("status 500"), std::string::npos);
  EXPECT_NE((failed_line - 1)->find("Injected failure"), std::string::npos);
  // The slots came back: a fourth upload goes through.
  bool done = false;
  // With two slots, had the three failures kept theirs, this upload would wait forever; the
  // fault's count is spent, so it succeeds.
  auto c = chunk(id, 4, true, 100);
  uploading_queue_.async([&, c] {
    uploads_->upload_video_chunk(c, nullptr, [&](bool ok) {
      EXPECT_TRUE(ok);
      done = true;
    });
  });
  ASSERT_TRUE(wait_for(done));
}

// Whoever retries a failed upload asks whether the host is reachable: with no response at all,
// the failure is told only once the watcher has looked at the host again.
TEST_F(UploadAPITest, AnUploadThatGetsNoResponseFailsOnceTheHostHasBeenLookedAt) {
  token_ = sign_in();
  const std::string id = new_screencast();
  // The first reachability probe is allowed to finish, so the watcher starts out reachable.
  settle(*uploads_);
  loop_.run_until_idle();
  ASSERT_TRUE(uploads_->reachability()->is_reachable());
  server_->halt();
  std::optional<bool> reachable_when_told;
  auto c = chunk(id, 1, false, 100);
  uploading_queue_.async([&, c] {
    uploads_->upload_video_chunk(c, nullptr, [&](bool ok) {
      EXPECT_FALSE(ok);
      // Read at the moment the failure is told, which must come after the watcher has seen the
      // halted server.
      reachable_when_told = uploads_->reachability()->is_reachable();
    });
  });
  ASSERT_TRUE(loop_.run_until([&] { return reachable_when_told.has_value(); }));
  EXPECT_FALSE(*reachable_when_told);
}

TEST_F(UploadAPITest, SignedOutTheUserAgentIsTheVersionOnly) {
  token_ = sign_in();
  const std::string id = new_screencast();
  sign_out();
  bool done = false;
  auto c = chunk(id, 1, false, 10);
  uploading_queue_.async([&, c] {
    uploads_->upload_video_chunk(c, nullptr, [&](bool ok) {
      EXPECT_FALSE(ok);  // the server wants a user
      done = true;
    });
  });
  ASSERT_TRUE(wait_for(done));
  auto request = request_to("POST", "/api/screencasts/" + id + "/video_chunks.json");
  // Signed out, the user agent has no user_auth part, and the server turns the upload down with
  // 401.
  EXPECT_EQ(request.header("User-Agent"), "Quorbly v" + platform::core::BundleInfo::version());
  EXPECT_EQ(request.status, 401);
}

TEST_F(UploadAPITest, AMissingFileFailsWithoutHoldingASlot) {
  token_ = sign_in();
  const std::string id = new_screencast();
  int failed = 0;
  for (int n = 1; n <= 3; ++n) {
    auto c = chunk(id, n, false, 10);
    // With its file removed, each upload fails without holding a slot, so all three fail and none
    // blocks.
    std::filesystem::remove(c->compressed_file_path());
    uploading_queue_.async(
        [&, c] { uploads_->upload_video_chunk(c, nullptr, [&](bool ok) { failed += !ok; }); });
  }
  ASSERT_TRUE(loop_.run_until([&] { return failed == 3; }));
  // The log names the file by its chunk number, not by its "<id>-1.mp4" name on disk.
  EXPECT_TRUE(logged("The file to upload cannot be read: 1.mp4"));
}

// Uploads to a server of the test's own, on the chunk address of a screencast whose id says what
// it does: "drip" answers at once and then drips its reply a byte every half second; "text-N"
// and "json-N" fail with a reply N characters long.
class UploadAPIOddServerTest : public UploadAPITest {
 protected:
  void SetUp() override {
    UploadAPITest::SetUp();
    auto& s = odd_.server();
    // Answered by the dripping reply held in drip_.
    s.Post(
        R"(/api/screencasts/drip/video_chunks\.json)",
        [this](const httplib::Request&, httplib::Response& response) { drip_.answer(response); });
    s.Post(R"(/api/screencasts/(text|json)-(\d+)/video_chunks\.json)",
           [](const httplib::Request& request, httplib::Response& response) {
             // matches[1] is text or json, and matches[2] is the reply length N.
             const size_t length = std::stoul(request.matches[2]);
             response.status = 500;
             if (request.matches[1] == "json") {
               // The JSON wrapper {"error":""} is 12 characters, so N - 12 j's make a reply of
               // exactly N; json-60 holds 48 of them.
               response.set_content(json{{"error", std::string(length - 12, 'j')}}.dump(),
                                    "application/json");
             } else {
               response.set_content(std::string(length, 't'), "text/plain");
             }
           });
    // Any other screencast: its address as it arrived, before the server decoded it.
    s.Post(R"(/api/screencasts/.*)",
           [this](const httplib::Request& request, httplib::Response& response) {
             // Routes are tried in the order they were added, so only ids that the two routes
             // above do not match land here; the handler runs on a server thread while the test
             // reads targets(), hence the lock.
             std::lock_guard lock(targets_mutex_);
             targets_.push_back(request.target);
             // A 404 makes the upload fail, which ends the test's wait.
             response.status = 404;
           });
    ASSERT_GT(odd_.start(), 0);
    auto settings = settings_;
    // A copy of the fixture's settings with the development address moved to this server, so
    // uploads go here.
    settings.development_base_address = "http://127.0.0.1:" + std::to_string(odd_.port());
    Config::set_settings(settings);
  }
  void TearDown() override {
    drip_.stop();
    odd_.stop();
    UploadAPITest::TearDown();
  }

  // Returns a copy taken under the lock.
  std::vector<std::string> targets() {
    std::lock_guard lock(targets_mutex_);
    return targets_;
  }

  LocalServer odd_;
  DrippingReply drip_{R"({"stored":true})"};
  std::mutex targets_mutex_;
  std::vector<std::string> targets_;
};

// A screencast id is one path segment of the chunk's address whatever it holds: percent-encoded,
// it can neither step up the path nor end it.
TEST_F(UploadAPIOddServerTest, TheScreencastIdIsOnePercentEncodedPathSegment) {
  // Only supplies an existing file for the odd chunk below to point at.
  auto file = chunk("plain", 1, false, 10);
  auto odd = std::make_shared<VideoChunk>(
      json{{"screencast_id", "a/../b c#d?e"}, {"chunk_number", 1}, {"final_chunk", false}});
  odd->set_compressed_file_path(file->compressed_file_path());
  bool done = false;
  uploading_queue_.async([&] {
    uploads_->upload_video_chunk(odd, nullptr, [&](bool ok) {
      EXPECT_FALSE(ok);
      done = true;
    });
  });
  ASSERT_TRUE(wait_for(done));
  // Each reserved character is escaped: '/' as %2F, ' ' as %20, '#' as %23 and '?' as %3F; the
  // dots stay but can no longer climb the path.
  EXPECT_EQ(targets(),
            std::vector<std::string>{"/api/screencasts/a%2F..%2Fb%20c%23d%3Fe/video_chunks.json"});
}

// A server that holds an upload with a dripping answer does not hold its slot: the upload is
// given up within its limits and fails like any other, so the chunk's uploader tries again.
TEST_F(UploadAPIOddServerTest, AnUploadAnsweredDripByDripFailsAndGivesItsSlotBack) {
  platform::net::UploadLimits limits;
  limits.allowance = std::chrono::milliseconds(300);
  limits.stall = std::chrono::seconds(1);
  // The drip's one byte per half second is far below this rate.
  limits.slowest_bytes_per_second = 64 * 1024;
  UploadAPI limited(session_, limits);
  int failed = 0;
  // One upload more than there are slots: the last can run only once a dripping upload has failed
  // and given its slot back.
  for (int n = 1; n <= UploadAPI::kSimultaneousUploads + 1; ++n) {
    auto c = chunk("drip", n, false, 1000);
    uploading_queue_.async(
        [&, c] { limited.upload_video_chunk(c, nullptr, [&](bool ok) { failed += !ok; }); });
  }
  ASSERT_TRUE(loop_.run_until([&] { return failed == UploadAPI::kSimultaneousUploads + 1; },
                              std::chrono::seconds(20)));
  // The last clip's failure shows that the waiting upload did get a slot.
  EXPECT_TRUE(
      logged("Failed to upload clip " + std::to_string(UploadAPI::kSimultaneousUploads + 1)));
  // Settled before limited goes out of scope.
  settle(limited);
}

// The log quotes a failed upload's reply only as a short excerpt, however long the reply.
TEST_F(UploadAPIOddServerTest, AFailedUploadQuotesAShortExcerptOfTheReply) {
  // Replies up to 200 characters are quoted whole; longer ones are cut to 200.
  const struct {
    const char* screencast;
    size_t quoted;
  } cases[] = {
      {"text-50", 50},
      {"text-5000", 200},
      {"json-60", 60},
      {"json-3000", 200},
  };
  int number = 0;
  for (const auto& c : cases) {
    // Cleared for each case, so the search below finds only this case's lines.
    clear_logs();
    bool done = false;
    // Chunk numbers rise, so each case's failure line is distinct.
    auto made = chunk(c.screencast, ++number, false, 10);
    uploading_queue_.async([&, made] {
      uploads_->upload_video_chunk(made, nullptr, [&](bool ok) {
        EXPECT_FALSE(ok);
        done = true;
      });
    });
    ASSERT_TRUE(wait_for(done)) << c.screencast;
    auto lines = logs();
    auto failed_line =
        std::find(lines.begin(), lines.end(), "Failed to upload clip " + std::to_string(number));
    ASSERT_NE(failed_line, lines.end()) << c.screencast;
    ASSERT_GE(failed_line - lines.begin(), 1);
    // The line just before the failure line is the quoted excerpt.
    EXPECT_EQ((failed_line - 1)->size(), c.quoted) << c.screencast;
  }
}

}  // namespace
}  // namespace quorbly::test_support
