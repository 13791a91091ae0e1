/*
 * Tests of the recording pipeline: VideoCompressor exports recorded chunks through a fake
 * exporter, VideoUploader sends compressed chunks through a fake upload client, and
 * VideoChunksHandler drives both for one Screencast and sends the done report through a fake
 * recording client. Every test runs a virtual main loop until a condition holds, settles fake
 * uploads by index as successes or failures, and advances virtual time to fire retry timers.
 * Outcomes are read from the fakes' counters, the delegates' counters, the screencast's state,
 * files on disk, and the log and trace lines the fixture collects. Tests that loop over cases
 * replace the fixture's screencast, exporter or upload client for each case.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/controllers/video_chunks_handler.h"
#include "app/lib/video_compressor.h"
#include "app/lib/video_uploader.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"
#include "platform/core/semaphore.h"
#include "tests/app/controllers/controller_fakes.h"
#include "tests/app/controllers/pipeline_fakes.h"
#include "tests/app/lib/compressor_results.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"

namespace quorbly {
namespace {

namespace fs = std::filesystem;
using platform::core::seconds;
using test_support::FakeExporter;
using test_support::FakeUploadClient;

// Everything the pipeline needs around it: a home folder, fake exporter and upload client, the
// virtual main loop, and the lines it logs and traces.
class PipelineTest : public ::testing::Test {
 protected:
  // HOME is replaced before the Screencast is built, so its chunks folder is created while the
  // temporary home is in effect.
  void SetUp() override {
    home = quorbly::test_support::make_temp_dir("pipeline-home");
    // An unset HOME is remembered as an empty string, which TearDown then writes back as HOME's
    // value.
    old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // Both sinks feed the same list, so lines_containing searches system-log and trace lines
    // together, in the order they arrived.
    platform::core::set_system_log_sink([this](const std::string& text) { remember(text); });
    platform::core::set_trace_sink([this](const std::string& text) { remember(text); });
    screencast = std::make_shared<Screencast>(Attributes{{"id", "abc123"}});
    fs::create_directories(screencast->chunks_folder());
  }
  // The sinks capture this (and one test installs a sink that captures its own locals), so they
  // are detached here, before the fixture and those locals are gone.
  void TearDown() override {
    uploads->clear();
    platform::core::set_system_log_sink(nullptr);
    platform::core::set_trace_sink(nullptr);
    setenv("HOME", old_home.c_str(), 1);
  }

  // lines_containing takes the same lock, so a line added by a logging thread never races a
  // search.
  void remember(const std::string& text) {
    std::lock_guard lock(lines_mutex);
    lines.push_back(text);
  }
  // Matches by substring and returns copies in arrival order; an empty vector means no line
  // matched.
  std::vector<std::string> lines_containing(const std::string& part) {
    std::lock_guard lock(lines_mutex);
    std::vector<std::string> found;
    for (auto& line : lines) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  // Writes a small placeholder file named after the chunk number, e.g. number 3 gives
  // chunks_folder() + "3.mov", so an export has an input; the returned chunk carries the
  // screencast id, that path, its number and whether it is final.
  std::shared_ptr<VideoChunk> recorded_chunk(int number, bool final_chunk = false) {
    auto path = screencast->chunks_folder() + std::to_string(number) + ".mov";
    std::ofstream(path) << "recorded";
    return std::make_shared<VideoChunk>(Attributes{{"screencast_id", screencast->id()},
                                                   {"uncompressed_file_path", path},
                                                   {"chunk_number", number},
                                                   {"final_chunk", final_chunk}});
  }
  // The chunk already has a compressed file of exactly size bytes (size 100 gives a 100-byte
  // "<n>.mp4"), so it can go straight to upload; it has no uncompressed path and no screencast id.
  std::shared_ptr<VideoChunk> compressed_chunk(int number, std::uintmax_t size,
                                               bool final_chunk = false) {
    fs::create_directories(screencast->compressed_chunks_folder());
    auto path = screencast->compressed_chunks_folder() + std::to_string(number) + ".mp4";
    std::ofstream(path) << std::string(size, 'c');
    return std::make_shared<VideoChunk>(Attributes{
        {"chunk_number", number}, {"compressed_file_path", path}, {"final_chunk", final_chunk}});
  }

  // Virtual time: timers fire only when a test calls advance, and now() reports the virtual clock.
  platform::core::TestEventLoop loop;
  fs::path home;
  std::string old_home;
  // The fakes are shared pointers so tests that loop over cases can swap in fresh ones.
  std::shared_ptr<FakeExporter> exporter = std::make_shared<FakeExporter>();
  std::shared_ptr<FakeUploadClient> uploads = std::make_shared<FakeUploadClient>();
  std::shared_ptr<test_support::FakeRecordingClient> web =
      std::make_shared<test_support::FakeRecordingClient>();
  std::shared_ptr<Screencast> screencast;
  // Guards lines, which sinks append to and lines_containing reads.
  std::mutex lines_mutex;
  std::vector<std::string> lines;
};

using test_support::CompressorResults;

// With every export failing, the compressor makes seven exports and reports one failure;
// run_until_idle after the report lets a stray eighth export or second report show up in the
// counts.
TEST_F(PipelineTest, CompressorGivesAChunkSevenExportsThenReportsOnce) {
  exporter->failures_per_chunk = 100;
  auto chunk = recorded_chunk(3);
  auto results = std::make_shared<CompressorResults>();
  VideoCompressor::make(chunk, screencast->compressed_chunks_folder(), results, exporter)->encode();
  ASSERT_TRUE(loop.run_until([&] { return results->failed == 1; }));
  loop.run_until_idle();
  EXPECT_EQ(exporter->exports, 7);
  EXPECT_EQ(results->encoded, 0);
  std::vector<std::string> expected;
  // Retry lines are numbered from 0, so six retries, 0 through 5, plus the first try make the
  // seven exports.
  for (int a = 0; a <= 5; ++a)
    expected.push_back("Trying to process #3 again for " + std::to_string(a) + " time");
  EXPECT_EQ(lines_containing("Trying to process"), expected);
  EXPECT_EQ(lines_containing("Totally failed to compress clip 3").size(), 1u);
  EXPECT_TRUE(fs::exists(chunk->uncompressed_file_path())) << "the recording is kept";
}

// One failed export then a success gives two exports; the recording is deleted only after the
// compressed "5.mp4" exists, and the compressed folder is created with owner-only permissions.
TEST_F(PipelineTest, CompressorRetriesAndDeletesTheRecordingOnlyAfterSuccess) {
  exporter->failures_per_chunk = 1;
  auto chunk = recorded_chunk(5);
  auto results = std::make_shared<CompressorResults>();
  VideoCompressor::make(chunk, screencast->compressed_chunks_folder(), results, exporter)->encode();
  ASSERT_TRUE(loop.run_until([&] { return results->encoded == 1; }));
  loop.run_until_idle();
  EXPECT_EQ(exporter->exports, 2);
  EXPECT_EQ(chunk->compressed_file_path(), screencast->compressed_chunks_folder() + "5.mp4");
  EXPECT_TRUE(fs::exists(chunk->compressed_file_path()));
  EXPECT_EQ(fs::status(screencast->compressed_chunks_folder()).permissions(), fs::perms::owner_all)
      << "the folder it makes is the user's alone";
  EXPECT_FALSE(fs::exists(chunk->uncompressed_file_path()));
  EXPECT_EQ(results->failed, 0);
}

// Each export sleeps 2 ms, so two overlapping exports would push most_running above 1.
TEST_F(PipelineTest, OnlyOneExportRunsAtATimeAndAnUnstartableExportFreesItsSlot) {
  exporter->during_export = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  auto results = std::make_shared<CompressorResults>();
  // A chunk whose recording is gone cannot even start exporting: it fails without the slot.
  auto missing = recorded_chunk(9);
  // The missing recording fails before exporting: it adds to failed but not to exports, and the
  // four real chunks still get through one at a time.
  fs::remove(missing->uncompressed_file_path());
  VideoCompressor::make(missing, screencast->compressed_chunks_folder(), results, exporter)
      ->encode();
  for (int n = 1; n <= 4; ++n) {
    VideoCompressor::make(recorded_chunk(n), screencast->compressed_chunks_folder(), results,
                          exporter)
        ->encode();
  }
  ASSERT_TRUE(loop.run_until([&] { return results->encoded == 4 && results->failed == 1; }));
  EXPECT_EQ(exporter->most_running, 1);
  EXPECT_EQ(exporter->exports, 4);
}

// Counters are atomic because wait predicates read them while uploader callbacks update them;
// bytes is net progress, raised by uploaded_bytes and lowered by take_back_uploaded_bytes.
struct UploadResults : VideoUploaderDelegate {
  std::atomic<std::int64_t> bytes{0};
  std::atomic<int> uploaded{0};
  std::atomic<int> failed{0};
  void uploaded_bytes(std::int64_t n) override { bytes += n; }
  void take_back_uploaded_bytes(std::int64_t n) override { bytes -= n; }
  void video_uploaded(VideoUploader&, const std::shared_ptr<VideoChunk>&) override { ++uploaded; }
  void video_upload_failed(VideoUploader&, const std::shared_ptr<VideoChunk>&) override {
    ++failed;
  }
};

// Eight runs all fail: seven retries, then one fatal failure. The replacement sink records the
// virtual time of each failure line and of each delayed retry line, and their differences give the
// retry delays.
TEST_F(PipelineTest, UploaderRetriesAfterGrowingDelaysThenFailsOnceAfterEightRuns) {
  auto results = std::make_shared<UploadResults>();
  VideoUploader::make(compressed_chunk(2, 100), results, uploads)->upload();
  std::vector<platform::core::TimePoint> failed_at, retried_at;
  platform::core::set_system_log_sink([&](const std::string& text) {
    if (text.starts_with("Will attempt to upload again")) failed_at.push_back(loop.now());
    if (text.starts_with("Uploading delayed now for chunk 2")) retried_at.push_back(loop.now());
    remember(text);
  });
  // Each pass waits for the next attempt and fails it; after the eighth (run 7) no retry is
  // expected, so the loop stops. Otherwise it waits for the failure line and advances 60 s, more
  // than the longest delay, so the retry timer fires.
  for (size_t run = 0; run < 8; ++run) {
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == run + 1; })) << run;
    uploads->finish(run, false);
    if (run == 7) break;
    ASSERT_TRUE(loop.run_until([&] { return failed_at.size() == run + 1; }));
    loop.advance(seconds(60));
  }
  std::vector<double> delays;
  for (size_t i = 0; i < retried_at.size(); ++i) {
    delays.push_back(std::chrono::duration<double>(retried_at[i] - failed_at[i]).count());
  }
  ASSERT_TRUE(loop.run_until([&] { return results->failed == 1; }));
  // The first retry is immediate, then delays double every two retries: 0, 10, 10, 20, 20, 40, 40
  // seconds.
  EXPECT_EQ(delays, (std::vector<double>{0, 10, 10, 20, 20, 40, 40}));
  EXPECT_EQ(lines_containing("Will attempt to upload again for the 1 time after 0 seconds").size(),
            1u);
  EXPECT_EQ(lines_containing("Will attempt to upload again for the 7 time after 40 seconds").size(),
            1u);
  EXPECT_EQ(lines_containing("failed fatally").size(), 1u);
  EXPECT_EQ(results->uploaded, 0);
}

// When the host is unreachable a failure logs "Lost connection" and sets no timer; only a
// reachability notice starts the waiting run, even while the host is still unreachable.
TEST_F(PipelineTest, UploaderWaitsForAReachabilityChangeWhileTheHostIsUnreachable) {
  auto results = std::make_shared<UploadResults>();
  uploads->reachable = false;
  VideoUploader::make(compressed_chunk(4, 100), results, uploads)->upload();
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));
  uploads->finish(0, false);
  ASSERT_TRUE(loop.run_until([&] { return !lines_containing("Lost connection").empty(); }));
  loop.advance(seconds(600));
  // Ten virtual minutes pass without a notice, which no timed retry would survive.
  EXPECT_EQ(uploads->count(), 1u) << "no retry without a change notice";

  // A notice that says nothing new still starts the waiting run; failing, it waits again.
  platform::core::post(FakeUploadClient::kReachabilityChanged);
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 2; }));
  EXPECT_EQ(lines_containing("Will retry upload for chunk number4").size(), 1u);
  uploads->finish(1, false);
  ASSERT_TRUE(loop.run_until([&] { return lines_containing("Lost connection").size() == 2; }));
  // Only once the host is reachable does the third run succeed and the chunk count as uploaded.
  uploads->reachable = true;
  platform::core::post(FakeUploadClient::kReachabilityChanged);
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 3; }));
  uploads->finish(2, true);
  ASSERT_TRUE(loop.run_until([&] { return results->uploaded == 1; }));
}

// Progress of 60 on the failed first attempt is counted, then taken back when it fails, so the
// second attempt starts from 0; progress reported after a successful finish is ignored, leaving
// 100.
TEST_F(PipelineTest, BytesOfAFailedAttemptAreTakenBackAndLateProgressIsDropped) {
  auto results = std::make_shared<UploadResults>();
  VideoUploader::make(compressed_chunk(1, 100), results, uploads)->upload();
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));
  uploads->at(0).progress(60);
  EXPECT_EQ(results->bytes, 60);
  uploads->finish(0, false);
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 2; }));
  EXPECT_EQ(results->bytes, 0);
  uploads->at(1).progress(100);
  uploads->finish(1, true);
  ASSERT_TRUE(loop.run_until([&] { return results->uploaded == 1; }));
  uploads->at(1).progress(100);
  EXPECT_EQ(results->bytes, 100);
}

// The recording controller's side of the pipeline.
struct PipelineEvents : ChunkPipelineEvents {
  int encoding_crashes = 0;
  int upload_failures = 0;
  void video_chunk_encoding_crashed(VideoChunksHandler&) override { ++encoding_crashes; }
  void video_chunk_upload_failed(VideoChunksHandler&) override { ++upload_failures; }
  // The handler is given only a weak pointer from here, so this delegate can be destroyed while
  // the handler lives on.
  platform::core::WeakPtrFactory<PipelineEvents> weak_factory{this};
};

// Without a real compressed size each chunk is estimated at 5,000,000 bytes; as exports finish
// their real 1234 bytes replace the estimates, and the file of a chunk stays until its own upload
// succeeds.
TEST_F(PipelineTest, HandlerEstimatesThenCountsRealSizesAndMarksUploadedAfterTheLastChunk) {
  exporter->output_size = 1234;
  // Each export blocks on this semaphore until the test signals it, so estimates can be read
  // before any real size exists.
  platform::core::Semaphore gate(0);
  exporter->during_export = [&] { gate.wait(); };
  PipelineEvents events;
  auto handler =
      VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter, uploads);
  EXPECT_EQ(screencast->bytes_to_upload(), 0);
  EXPECT_TRUE(screencast->is_uploading());

  handler->new_chunk(recorded_chunk(1));
  // Chunk 1 while still exporting: one estimate of 5,000,000.
  EXPECT_EQ(screencast->bytes_to_upload(), 5000000);
  handler->new_chunk(recorded_chunk(2));
  EXPECT_EQ(screencast->bytes_to_upload(), 10000000) << "still no real size to go by";
  gate.signal();
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));
  // Chunk 1 now has its real 1234 bytes; chunk 2 still counts as 5,000,000.
  EXPECT_EQ(screencast->bytes_to_upload(), 5000000 + 1234);
  gate.signal();
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 2; }));
  EXPECT_EQ(screencast->bytes_to_upload(), 2 * 1234);

  exporter->during_export = nullptr;
  handler->new_chunk(recorded_chunk(3, true));
  handler->recording_done(web);
  // Once real sizes exist, the final chunk is estimated at the last real size: 1234 + 1234 + 1234.
  EXPECT_EQ(screencast->bytes_to_upload(), 3 * 1234) << "estimated at the last real size";
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 3; }));

  // The final chunk finishes before chunk 2: not done until chunk 2 is up too.
  for (size_t i : {size_t(0), size_t(2)})
    uploads->finish(i, true);
  // Uploads finish out of order: index 0 is chunk 1 and index 2 the final chunk 3, while chunk 2
  // at index 1 is still pending.
  loop.run_until([&] { return uploads->at(2).chunk->is_uploaded(); });
  loop.run_until_idle();
  EXPECT_TRUE(screencast->is_uploading());
  const auto chunk2 = uploads->at(1).chunk;
  EXPECT_TRUE(fs::exists(chunk2->compressed_file_path())) << "kept until its upload succeeded";
  uploads->finish(1, true);
  ASSERT_TRUE(loop.run_until([&] { return screencast->is_uploaded(); }));
  loop.run_until_idle();
  EXPECT_FALSE(fs::exists(chunk2->compressed_file_path()));
  EXPECT_EQ(events.upload_failures + events.encoding_crashes, 0);
}

// Every chunk up to the final one's number must have arrived and be up: the final chunk and the
// ones before a missing chunk being up is not the whole screencast.
TEST_F(PipelineTest, AScreencastIsNotUploadedWhileAChunkBeforeTheFinalOneHasNotArrived) {
  // Chunks 1 and 3 (final) both go up, but with chunk 2 never having arrived the screencast stays
  // not uploaded; it is uploaded only after chunk 2 arrives and goes up.
  PipelineEvents events;
  auto handler =
      VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter, uploads);
  handler->new_chunk(recorded_chunk(1));
  handler->new_chunk(recorded_chunk(3, true));
  handler->recording_done(web);
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 2; }));
  uploads->finish(0, true);
  uploads->finish(1, true);
  ASSERT_TRUE(loop.run_until([&] { return uploads->at(1).chunk->is_uploaded(); }));
  loop.run_until_idle();
  EXPECT_FALSE(screencast->is_uploaded()) << "chunk 2 has not even arrived";

  handler->new_chunk(recorded_chunk(2));
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 3; }));
  uploads->finish(2, true);
  EXPECT_TRUE(loop.run_until([&] { return screencast->is_uploaded(); }));
}

// A recording cut short after chunk 2: the service learns that chunk 2 is the last only from an
// upload of chunk 2 marked final. Whatever chunk 2 was doing when the cut came, it reaches the
// service marked final, and only then is the screencast complete; chunk 2's file is kept for that
// until then (chunk 1's goes as soon as chunk 2 is there).
TEST_F(PipelineTest, TheLastWholeChunkOfARecordingCutShortReachesTheServiceAsTheFinalOne) {
  // At the cut chunk 2 was already uploaded, still uploading, or still exporting; it is uploaded
  // twice (first not final, then final) in the first two cases, and only once, marked final, when
  // the export was still running.
  enum class Chunk2 { uploaded, uploading, exporting };
  const struct {
    Chunk2 at_the_cut;
    size_t uploads_of_chunk_2;
  } cases[] = {{Chunk2::uploaded, 2}, {Chunk2::uploading, 2}, {Chunk2::exporting, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.at_the_cut));
    // Each case gets its own screencast id and folder and a fresh upload client, so counts and
    // files of one case do not leak into the next.
    screencast = std::make_shared<Screencast>(
        Attributes{{"id", "cut" + std::to_string(static_cast<int>(c.at_the_cut))}});
    fs::create_directories(screencast->chunks_folder());
    uploads = std::make_shared<FakeUploadClient>();
    // Holds chunk 2's export; in the exporting case it is released only after the cut.
    platform::core::Semaphore gate(0);
    exporter->during_export = [&] { gate.wait(); };
    PipelineEvents events;
    auto handler =
        VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter, uploads);
    // Chunk 1 is already compressed, so it goes straight to upload and succeeds.
    handler->new_chunk(compressed_chunk(1, 100));
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));
    uploads->finish(0, true);
    handler->new_chunk(recorded_chunk(2));
    ASSERT_TRUE(loop.run_until([&] { return uploads->at(0).chunk->is_uploaded(); }));
    // Except in the exporting case chunk 2 is exported and sent before the cut, not yet marked
    // final.
    if (c.at_the_cut != Chunk2::exporting) {
      gate.signal();
      ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 2; }));
      EXPECT_FALSE(uploads->at(1).final_chunk);
    }
    // After chunk 2's non-final upload succeeds, chunk 1's file is gone but chunk 2's remains for
    // a possible resend as final.
    if (c.at_the_cut == Chunk2::uploaded) {
      uploads->finish(1, true);
      ASSERT_TRUE(loop.run_until([&] { return uploads->at(1).chunk->is_uploaded(); }));
      loop.run_until_idle();
      EXPECT_FALSE(fs::exists(uploads->at(0).chunk->compressed_file_path()));
      EXPECT_TRUE(fs::exists(uploads->at(1).chunk->compressed_file_path()))
          << "kept while chunk 2 may yet be the last one";
    }

    // In the uploading case the non-final upload finishes only after the cut; in the exporting
    // case the export is released only now.
    handler->recording_cut_short(2);
    handler->recording_done(web);
    if (c.at_the_cut == Chunk2::uploading) uploads->finish(1, true);
    if (c.at_the_cut == Chunk2::exporting) gate.signal();
    // The upload count is chunk 1's upload plus chunk 2's one or two, the last of which must be
    // chunk 2 marked final.
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == c.uploads_of_chunk_2 + 1; }));
    const auto last = uploads->at(uploads->count() - 1);
    EXPECT_EQ(last.chunk->chunk_number(), 2);
    EXPECT_TRUE(last.final_chunk);
    loop.run_until_idle();
    EXPECT_FALSE(screencast->is_uploaded()) << "the final chunk is not on the service yet";
    uploads->finish(uploads->count() - 1, true);
    ASSERT_TRUE(loop.run_until([&] { return screencast->is_uploaded(); }));
    loop.run_until_idle();
    // After the screencast is uploaded nothing more is sent, and the final chunk's file has been
    // deleted.
    EXPECT_EQ(uploads->count(), c.uploads_of_chunk_2 + 1) << "nothing sent more than that";
    EXPECT_FALSE(fs::exists(last.chunk->compressed_file_path()));
    EXPECT_EQ(events.upload_failures + events.encoding_crashes, 0);
    // during_export captures this iteration's gate by reference, so it is cleared before the gate
    // goes out of scope.
    uploads->clear();
    exporter->during_export = nullptr;
  }
}

// Writing failed in chunk 2 (a full disk) after chunk 1 went up, not as the final one. Chunk 2 is
// kept as far as it can be read and ends the recording, as after a kill; when it holds nothing
// readable, or cannot be compressed though the disk has room, the recording ends with chunk 1,
// sent again as the final one. Never a crash.
TEST_F(PipelineTest, AChunkCutOffByAWriteErrorEndsTheRecordingWhenItCanBeCompressed) {
  // Three cut chunks: a readable one ends the recording as "2 final" with 100 + 1000 bytes to
  // upload; an unreadable one or one whose every export fails leaves chunk 1 resent as "1 final"
  // with its 100 bytes.
  const struct {
    const char* what;
    bool readable;
    int export_failures;
    const char* last_upload;
    std::int64_t bytes_to_upload;  // chunk 1 has 100, a compressed chunk 2 has 1000
  } cases[] = {
      {"readable", true, 0, "2 final", 1100},
      {"no whole picture", false, 0, "1 final", 100},
      {"cannot be compressed", true, 100, "1 final", 100},
  };
  for (const auto& c : cases) {
    // Each case in a folder of its own.
    screencast = std::make_shared<Screencast>(Attributes{{"id", std::string("cut") + c.what[0]}});
    fs::create_directories(screencast->chunks_folder());
    // A fresh exporter per case, so failures_per_chunk and the unreadable set do not carry over.
    exporter = std::make_shared<FakeExporter>();
    exporter->failures_per_chunk = c.export_failures;
    uploads = std::make_shared<FakeUploadClient>();
    PipelineEvents events;
    auto handler =
        VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter, uploads);
    handler->new_chunk(compressed_chunk(1, 100));
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; })) << c.what;
    uploads->finish(0, true);
    ASSERT_TRUE(loop.run_until([&] { return uploads->at(0).chunk->is_uploaded(); })) << c.what;

    auto cut = recorded_chunk(2, true);
    // The fake exporter treats a path in this set as holding no readable picture.
    if (!c.readable) exporter->unreadable.insert(cut->uncompressed_file_path());
    // take_cut_chunk reports whether chunk 2 was kept; a readable chunk that then fails to
    // compress is still taken, and its failure shows only in the upload that follows.
    const bool taken = handler->take_cut_chunk(cut);
    EXPECT_EQ(taken, c.readable) << c.what;
    // As the controller goes on, with the chunks the recorder says the recording has.
    handler->recording_cut_short(taken ? 2 : 1);
    handler->recording_done(web);
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 2; })) << c.what;
    const auto last = uploads->at(1);
    // Builds "N" or "N final" from the last upload to compare with the case's expected text.
    EXPECT_EQ(std::to_string(last.chunk->chunk_number()) + (last.final_chunk ? " final" : ""),
              c.last_upload)
        << c.what;
    uploads->finish(1, true);
    EXPECT_TRUE(loop.run_until([&] { return screencast->is_uploaded(); })) << c.what;
    loop.run_until_idle();
    // Exactly two uploads: chunk 1 before the cut and the final one after it; no crash is recorded
    // in any case.
    EXPECT_EQ(uploads->count(), 2u) << c.what;
    EXPECT_FALSE(screencast->is_crashed()) << c.what;
    EXPECT_EQ(events.encoding_crashes + events.upload_failures, 0) << c.what;
    EXPECT_EQ(screencast->bytes_to_upload(), c.bytes_to_upload) << c.what;
    uploads->clear();
  }
}

// The done report goes again until the service has taken it, with the uploads' growing delays
// while the host is reachable and at the next reachability change while it is not; the
// screencast shows it is still finishing until then.
TEST_F(PipelineTest, TheDoneReportIsRepeatedUntilTheServiceHasTakenIt) {
  // Six failed answers are queued, so the seventh done report is the first the service takes;
  // until then the screencast stays uploading.
  PipelineEvents events;
  auto handler =
      VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter, uploads);
  handler->new_chunk(compressed_chunk(1, 100, true));
  web->done_answers.assign(6, DoneReportOutcome::failed);
  handler->recording_done(web);
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));
  uploads->finish(0, true);
  // The first report and its immediate repeat after 0 s make two.
  ASSERT_TRUE(loop.run_until([&] { return web->completed.size() == 2; }));
  EXPECT_TRUE(loop.run_until([&] { return lines_containing("done again after 10").size() == 1; }));
  EXPECT_TRUE(screencast->is_uploading()) << "every chunk is up, but it is not done yet";

  // The repeats come after 0, 10, 10 and 20 seconds.
  for (int delay : {10, 10}) {
    const size_t sent = web->completed.size();
    // Advancing one millisecond short of the delay sends nothing and the last millisecond sends
    // the repeat, which pins each delay exactly.
    loop.advance(seconds(delay) - std::chrono::milliseconds(1));
    EXPECT_EQ(web->completed.size(), sent);
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(loop.run_until([&] { return web->completed.size() == sent + 1; }));
  }
  // Without a connection it waits for one, however long that takes.
  uploads->reachable = false;
  // The timer still sends the fifth report; because that report fails while the host is
  // unreachable, the next one waits for a reachability notice instead of a timer.
  loop.advance(seconds(20));
  ASSERT_TRUE(loop.run_until([&] { return web->completed.size() == 5; }));
  ASSERT_TRUE(
      loop.run_until([&] { return !lines_containing("Will wait for connection").empty(); }));
  loop.advance(seconds(3600));
  EXPECT_EQ(web->completed.size(), 5u);
  EXPECT_TRUE(screencast->is_uploading());
  uploads->reachable = true;
  platform::core::post(FakeUploadClient::kReachabilityChanged);
  // The notice sends the sixth report, which fails; the 40 s advance covers the next delay, and
  // the seventh report, past the queued failures, is taken.
  ASSERT_TRUE(loop.run_until([&] { return web->completed.size() == 6; }));
  loop.advance(seconds(40));
  ASSERT_TRUE(loop.run_until([&] { return screencast->is_uploaded(); }));
  loop.advance(seconds(3600));
  EXPECT_EQ(web->completed.size(), 7u) << "nothing more once the service has it";
}

// A "gone" answer stops the reports after the first: none follow within an hour, and the
// screencast is never marked uploaded.
TEST_F(PipelineTest, AScreencastTheServiceNoLongerHasIsNeverShownDone) {
  PipelineEvents events;
  auto handler =
      VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter, uploads);
  handler->new_chunk(compressed_chunk(1, 100, true));
  web->done_answers = {DoneReportOutcome::gone};
  handler->recording_done(web);
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));
  uploads->finish(0, true);
  ASSERT_TRUE(loop.run_until([&] { return uploads->at(0).chunk->is_uploaded(); }));
  loop.advance(seconds(3600));
  EXPECT_EQ(web->completed.size(), 1u);
  EXPECT_FALSE(screencast->is_uploaded());
}

// Chunk 1 fails all eight upload runs. Each pass waits for either the retry line or, after the
// last run, the failure report, then advances 40 s, the longest retry delay.
TEST_F(PipelineTest, AFailedChunkCrashesTheScreencastForGood) {
  PipelineEvents events;
  auto handler =
      VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter, uploads);
  handler->new_chunk(recorded_chunk(1));
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));
  for (size_t run = 0; run < 8; ++run) {
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == run + 1; }));
    uploads->finish(run, false);
    ASSERT_TRUE(loop.run_until([&] {
      return lines_containing("Will attempt to upload again").size() == run + 1 ||
             events.upload_failures == 1;
    }));
    loop.advance(seconds(40));
  }
  ASSERT_TRUE(loop.run_until([&] { return events.upload_failures == 1; }));
  EXPECT_TRUE(screencast->is_crashed());
  EXPECT_EQ(lines_containing("Failed to upload video VideoChunk 1").size(), 1u);

  // A later chunk starting its upload does not make the crashed screencast look healthy.
  handler->new_chunk(recorded_chunk(2, true));
  // Chunk 2's upload is the ninth; even its success leaves the screencast crashed.
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 9; }));
  EXPECT_TRUE(screencast->is_crashed());
  uploads->finish(8, true);
  loop.run_until([&] { return uploads->at(8).chunk->is_uploaded(); });
  EXPECT_TRUE(screencast->is_crashed());
}

// The delegate is destroyed just after the first chunk; eight failed runs still mark the
// screencast crashed and log the failure once, with no delegate left to tell.
TEST_F(PipelineTest, AFailureAfterTheEventDelegateIsGoneOnlyMarksTheScreencastCrashed) {
  auto events = std::make_unique<PipelineEvents>();
  auto handler =
      VideoChunksHandler::make(screencast, events->weak_factory.get_weak_ptr(), exporter, uploads);
  handler->new_chunk(compressed_chunk(1, 100));
  events.reset();
  for (size_t run = 0; run < 8; ++run) {
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == run + 1; }));
    uploads->finish(run, false);
    loop.run_until_idle();
    loop.advance(seconds(40));
  }
  EXPECT_TRUE(screencast->is_crashed());
  EXPECT_EQ(lines_containing("Failed to upload video").size(), 1u);
}

// With every export failing, the handler reports an encoding crash, marks the screencast crashed,
// and never starts an upload.
TEST_F(PipelineTest, ACompressionFailureIsReportedAndMarksTheScreencastCrashed) {
  exporter->failures_per_chunk = 100;
  PipelineEvents events;
  auto handler =
      VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter, uploads);
  handler->new_chunk(recorded_chunk(1, true));
  ASSERT_TRUE(loop.run_until([&] { return events.encoding_crashes == 1; }));
  EXPECT_TRUE(screencast->is_crashed());
  EXPECT_EQ(uploads->count(), 0u);
}

}  // namespace
}  // namespace quorbly
