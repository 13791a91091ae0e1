// A recording's journal, and the recordings an earlier run left unfinished taken up again from
// what it and the capture folder hold at each point where a run can end.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/controllers/screencasts_controller.h"
#include "app/controllers/unfinished_recordings.h"
#include "app/controllers/video_chunks_handler.h"
#include "app/lib/recording_journal.h"
#include "app/models/screencast.h"
#include "platform/core/dispatch.h"
#include "platform/core/json_text.h"
#include "tests/app/controllers/controller_fakes.h"
#include "tests/app/controllers/pipeline_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"

namespace quorbly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::FakeExporter;
using test_support::FakeRecordingClient;
using test_support::FakeUploadClient;

constexpr const char* kUser = "7";
constexpr const char* kId = "42";

struct NoEvents : ChunkPipelineEvents {
  void video_chunk_encoding_crashed(VideoChunksHandler&) override {}
  void video_chunk_upload_failed(VideoChunksHandler&) override {}
  platform::core::WeakPtrFactory<NoEvents> weak_factory{this};
};

class UnfinishedRecordingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    folders.set_id(kId);
  }
  void TearDown() override {
    uploads->clear();
    setenv("HOME", old_home.c_str(), 1);
  }

  // The journal an earlier run left.
  void write_journal(json road, const std::string& id = kId) {
    road["screencast_id"] = id;
    road.emplace("user_id", kUser);
    road.emplace("run", "an earlier run");
    for (const char* list : {"recorded", "compressed", "uploaded"})
      road.emplace(list, json::array());
    road.emplace("final_chunk", nullptr);
    road.emplace("done_reported", false);
    fs::create_directories(Screencast::captures_folder());
    std::ofstream(RecordingJournal::path_for(id)) << road.dump();
  }
  void write_recorded(int number) {
    fs::create_directories(folders.chunks_folder());
    std::ofstream(folders.chunks_folder() + std::to_string(number) + ".mov") << "recorded";
  }
  void write_cut(int number) {
    write_recorded(number);
    exporter->unreadable.insert(folders.chunks_folder() + std::to_string(number) + ".mov");
  }
  void write_compressed(int number) {
    fs::create_directories(folders.compressed_chunks_folder());
    std::ofstream(folders.compressed_chunks_folder() + std::to_string(number) + ".mp4") << "mp4";
  }

  UnfinishedRecordings::Collaborators collaborators(ScreencastsController* list = nullptr) {
    return {web, exporter, uploads, [] { return std::string(kUser); }, list};
  }

  // Lets every upload succeed as it comes, until nothing more happens.
  void finish_everything() {
    size_t finished = 0;
    for (int round = 0; round < 50; ++round) {
      loop.run_until_idle();
      if (uploads->count() == finished) break;
      while (finished < uploads->count())
        uploads->finish(finished++, true);
    }
    loop.run_until_idle();
  }
  // "<number>" or "<number> final" for each upload, in order.
  std::vector<std::string> sent() {
    std::vector<std::string> chunks;
    for (size_t i = 0; i < uploads->count(); ++i) {
      auto chunk = uploads->at(i).chunk;
      chunks.push_back(std::to_string(chunk->chunk_number()) +
                       (chunk->is_final_chunk() ? " final" : ""));
    }
    return chunks;
  }
  bool files_left() const {
    return fs::exists(folders.local_folder()) || fs::exists(RecordingJournal::path_for(kId));
  }

  platform::core::TestEventLoop loop;
  fs::path home = test_support::make_temp_dir("unfinished-home");
  std::string old_home;
  Screencast folders;
  std::shared_ptr<FakeExporter> exporter = std::make_shared<FakeExporter>();
  std::shared_ptr<FakeUploadClient> uploads = std::make_shared<FakeUploadClient>();
  std::shared_ptr<FakeRecordingClient> web = std::make_shared<FakeRecordingClient>();
};

// The road of a live recording is noted step by step, before any file goes, and its files go
// once the service has the screencast done.
TEST_F(UnfinishedRecordingsTest, ALiveRecordingNotesEveryStepAndLeavesNothingOnceDone) {
  auto journal = RecordingJournal::begin(kId, kUser);
  ASSERT_TRUE(journal);
  auto screencast = std::make_shared<Screencast>(Attributes{{"id", kId}});
  NoEvents events;
  auto handler = VideoChunksHandler::make(screencast, events.weak_factory.get_weak_ptr(), exporter,
                                          uploads, journal);
  auto read_back = [] {
    std::ifstream in(RecordingJournal::path_for(kId));
    return platform::core::parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  EXPECT_EQ(read_back()["recorded"], json::array());
  EXPECT_EQ(fs::status(RecordingJournal::path_for(kId)).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  for (int number : {1, 2}) {
    write_recorded(number);
    handler->new_chunk(std::make_shared<VideoChunk>(Attributes{
        {"screencast_id", kId},
        {"uncompressed_file_path", folders.chunks_folder() + std::to_string(number) + ".mov"},
        {"chunk_number", number},
        {"final_chunk", number == 2}}));
  }
  handler->recording_done(web);
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 2; }));
  json road = read_back();
  EXPECT_EQ(road["recorded"], json::array({1, 2}));
  EXPECT_EQ(road["compressed"], json::array({1, 2}));
  EXPECT_EQ(road["final_chunk"], 2);
  EXPECT_EQ(road["done_reported"], true) << "the service took the report at once";
  EXPECT_EQ(road["user_id"], kUser);

  // The chunks are compressed side by side, so their uploads may start in either order.
  const size_t first = uploads->at(0).chunk->chunk_number() == 1 ? 0 : 1;
  uploads->finish(first, true);
  ASSERT_TRUE(loop.run_until([&] { return read_back()["uploaded"] == json::array({1}); }));
  EXPECT_TRUE(screencast->is_uploading());
  uploads->finish(1 - first, true);
  ASSERT_TRUE(loop.run_until([&] { return !files_left(); }));
  EXPECT_TRUE(screencast->is_uploaded());
}

// Each row is the state a run leaves when it ends between two steps of a two-chunk recording
// (chunk 2 the one being recorded or the final one): what the next run sends, and that it then
// leaves no file behind.
struct CrashPoint {
  const char* name;
  json road;
  std::vector<int> recorded, cut, compressed;
  std::vector<std::string> expected_uploads;
  bool expects_done_report;
};

class CrashPointTest : public UnfinishedRecordingsTest,
                       public ::testing::WithParamInterface<CrashPoint> {};

TEST_P(CrashPointTest, TheNextRunFinishesTheRecordingFromWhereItStood) {
  const CrashPoint& point = GetParam();
  write_journal(point.road);
  for (int n : point.recorded)
    write_recorded(n);
  for (int n : point.cut)
    write_cut(n);
  for (int n : point.compressed)
    write_compressed(n);

  UnfinishedRecordings unfinished(collaborators());
  unfinished.take_up();
  // Compressions run on their own threads.
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() >= point.expected_uploads.size(); }));
  finish_everything();
  EXPECT_TRUE(loop.run_until([&] { return !files_left(); }));

  EXPECT_EQ(sent(), point.expected_uploads);
  EXPECT_EQ(web->completed.size(), point.expects_done_report ? 1u : 0u);
  // A recording of which nothing can be read and nothing reached the service (a run that ended
  // while it was starting) leaves no empty screencast there either.
  const bool nothing_anywhere =
      !point.expects_done_report && point.road.value("uploaded", json::array()).empty();
  EXPECT_EQ(web->deleted,
            nothing_anywhere ? std::vector<std::string>{kId} : std::vector<std::string>{});

  // Taken up once in a run: a second sign-in sends nothing again.
  const size_t uploads_before = uploads->count();
  unfinished.take_up();
  finish_everything();
  EXPECT_EQ(uploads->count(), uploads_before);
}

INSTANTIATE_TEST_SUITE_P(
    Points, CrashPointTest,
    ::testing::Values(
        CrashPoint{"BeforeAnyChunk", json::object(), {}, {1}, {}, {}, false},
        CrashPoint{"ChunkOneWrittenNotYetNoted", json::object(), {1}, {2}, {}, {"1 final"}, true},
        CrashPoint{"ChunkOneNoted", {{"recorded", {1}}}, {1}, {2}, {}, {"1 final"}, true},
        CrashPoint{
            "ChunkOneExportedNotYetNoted", {{"recorded", {1}}}, {}, {}, {1}, {"1 final"}, true},
        CrashPoint{"ChunkOneExportedBeforeItsRecordingWentAway",
                   {{"recorded", {1}}},
                   {1},
                   {},
                   {1},
                   {"1 final"},
                   true},
        CrashPoint{"ChunkOneCompressed",
                   {{"recorded", {1}}, {"compressed", {1}}},
                   {},
                   {2},
                   {1},
                   {"1 final"},
                   true},
        CrashPoint{"ChunkOneUploadedItsFileNotYetGone",
                   {{"recorded", {1}}, {"compressed", {1}}, {"uploaded", {1}}},
                   {2},
                   {},
                   {1},
                   {"2 final"},
                   true},
        // Chunk 1 went before chunk 2 was known to be unreadable: the service must still learn
        // that chunk 1 is the last, from the file kept for that.
        CrashPoint{"ChunkOneUpNotAsTheFinalOneChunkTwoUnreadable",
                   {{"recorded", {1, 2}},
                    {"compressed", {1}},
                    {"uploaded", {1}},
                    {"final_chunk_sent", nullptr}},
                   {},
                   {2},
                   {1},
                   {"1 final"},
                   true},
        // Chunk 2 is gone: the recording ends with chunk 1, and chunk 3 is dropped with it.
        CrashPoint{"ChunkTwoMissingTheChunksAfterItAreDropped",
                   {{"recorded", {1, 2, 3}}},
                   {1, 3},
                   {},
                   {},
                   {"1 final"},
                   true},
        CrashPoint{"CutShortAfterEveryChunkWasUpNotYetSentAgain",
                   {{"recorded", {1, 2}},
                    {"compressed", {1, 2}},
                    {"uploaded", {1, 2}},
                    {"final_chunk", 2},
                    {"final_chunk_sent", nullptr},
                    {"done_reported", true}},
                   {},
                   {},
                   {2},
                   {"2 final"},
                   true},
        CrashPoint{
            "StoppedFinalChunkNotYetCompressed",
            {{"recorded", {1, 2}}, {"compressed", {1}}, {"uploaded", {1}}, {"final_chunk", 2}},
            {2},
            {},
            {},
            {"2 final"},
            true},
        CrashPoint{"EveryChunkUpDoneNotYetReported",
                   {{"recorded", {1, 2}},
                    {"compressed", {1, 2}},
                    {"uploaded", {1, 2}},
                    {"final_chunk", 2}},
                   {},
                   {},
                   {},
                   {},
                   true},
        CrashPoint{"DoneReportedChunkTwoStillGoing",
                   {{"recorded", {1, 2}},
                    {"compressed", {1, 2}},
                    {"uploaded", {1}},
                    {"final_chunk", 2},
                    {"done_reported", true}},
                   {},
                   {},
                   {2},
                   {"2 final"},
                   true},
        CrashPoint{"DoneFilesNotYetRemoved",
                   {{"recorded", {1, 2}},
                    {"compressed", {1, 2}},
                    {"uploaded", {1, 2}},
                    {"final_chunk", 2},
                    {"done_reported", true}},
                   {},
                   {},
                   {2},
                   {},
                   false}),
    [](const auto& point) { return std::string(point.param.name); });

TEST_F(UnfinishedRecordingsTest, TheListedScreencastShowsItIsBeingFinished) {
  write_journal({{"recorded", {1}}, {"final_chunk", 1}});
  write_compressed(1);
  test_support::SilentScreencastsClient service;
  ScreencastsController list(service);
  auto listed = Screencast::from_json({{"id", kId}});
  list.add_screencasts({listed});
  ASSERT_TRUE(listed->is_uploaded()) << "as the service lists it";

  UnfinishedRecordings unfinished(collaborators(&list));
  unfinished.take_up();
  ASSERT_TRUE(loop.run_until([&] { return uploads->count() == 1; }));
  EXPECT_TRUE(listed->is_uploading());
  uploads->finish(0, true);
  EXPECT_TRUE(loop.run_until([&] { return listed->is_uploaded() && !files_left(); }));
}

TEST_F(UnfinishedRecordingsTest, OnlyThisUsersRecordingsOfEarlierRunsAreTakenUp) {
  write_journal({{"recorded", {1}}, {"user_id", "someone else"}});
  write_compressed(1);
  write_journal({{"recorded", {1}}}, "43");
  auto current = RecordingJournal::begin("44", kUser);  // being recorded now
  // A journal that names another screencast than its file does is never followed.
  write_journal({{"recorded", {1}}}, "45");
  fs::rename(RecordingJournal::path_for("45"), RecordingJournal::path_for("46"));
  std::ofstream(fs::path(Screencast::captures_folder()) / "47.journal") << "{not json";

  UnfinishedRecordings unfinished(collaborators());
  unfinished.take_up();
  finish_everything();
  EXPECT_TRUE(uploads->count() == 0 && web->completed.empty()) << "43 has no file to send";
  EXPECT_TRUE(files_left()) << "another user's recording is left alone";
  EXPECT_TRUE(fs::exists(RecordingJournal::path_for("44")));
  EXPECT_TRUE(fs::exists(RecordingJournal::path_for("46")));
  EXPECT_TRUE(fs::exists(fs::path(Screencast::captures_folder()) / "47.journal"));
}

// A journal speaks only for the screencast its file is named after: one that names another
// screencast is left alone, and neither sends nor deletes that screencast's files.
TEST_F(UnfinishedRecordingsTest, AJournalNamingAnotherScreencastIsNotFollowed) {
  for (const bool recorded : {true, false}) {
    uploads->clear();
    fs::remove_all(Screencast::captures_folder());
    write_journal({{"recorded", {1}}, {"final_chunk", 1}});
    fs::rename(RecordingJournal::path_for(kId), RecordingJournal::path_for("43"));
    // The capture folder of the screencast it names, being recorded by this run.
    fs::create_directories(folders.local_folder());
    if (recorded) write_compressed(1);

    UnfinishedRecordings unfinished(collaborators());
    unfinished.take_up();
    finish_everything();
    EXPECT_EQ(uploads->count(), 0u) << recorded;
    EXPECT_TRUE(web->completed.empty()) << recorded;
    EXPECT_TRUE(fs::exists(folders.local_folder())) << "another capture folder was deleted";
    EXPECT_TRUE(fs::exists(RecordingJournal::path_for("43")));
  }
}

// The service as the list sees it: every deletion succeeds.
class DeletingScreencastsClient final : public ScreencastsClient {
 public:
  void get_screencasts(ListCallback) override {}
  void delete_screencast(const std::string& id, DoneCallback callback) override {
    deleted.push_back(id);
    platform::core::DispatchQueue::main().async([callback] { callback(true); });
  }
  void get_thumb_url_for_screencast(const Screencast&, ThumbnailCallback) override {}
  std::vector<std::string> deleted;
};

// A recording that could not be finished after a kill ("Video processing failed") is deleted from
// the list: its files and its journal go with it, so that the next start neither processes nor
// reports anything of it.
TEST_F(UnfinishedRecordingsTest, ADeletedCrashedRecordingLeavesNothingToTakeUp) {
  write_journal({{"recorded", {1}}});
  write_recorded(1);
  exporter->failures_per_chunk = 100;
  DeletingScreencastsClient service;
  ScreencastsController list(service);
  auto listed = Screencast::from_json({{"id", kId}});
  list.add_screencasts({listed});
  {
    UnfinishedRecordings unfinished(collaborators(&list));
    unfinished.take_up();
    ASSERT_TRUE(loop.run_until([&] { return listed->is_crashed(); }));
    loop.run_until_idle();
    ASSERT_TRUE(files_left());
    list.delete_(listed);
    loop.run_until_idle();
    EXPECT_EQ(service.deleted, std::vector<std::string>{kId});
    EXPECT_FALSE(files_left());
  }

  const int exports = exporter->exports;
  const size_t reports = web->completed.size();
  UnfinishedRecordings next_start(collaborators());
  next_start.take_up();
  finish_everything();
  EXPECT_EQ(exporter->exports, exports);
  EXPECT_EQ(web->completed.size(), reports);
  EXPECT_EQ(uploads->count(), 0u);
  EXPECT_FALSE(files_left());
}

TEST_F(UnfinishedRecordingsTest, AFailedUploadKeepsTheFilesForTheNextRun) {
  write_journal({{"recorded", {1}}, {"final_chunk", 1}});
  write_compressed(1);
  UnfinishedRecordings unfinished(collaborators());
  unfinished.take_up();
  for (size_t run = 0; run < 8; ++run) {
    ASSERT_TRUE(loop.run_until([&] { return uploads->count() == run + 1; }));
    uploads->finish(run, false);
    loop.run_until_idle();
    loop.advance(platform::core::seconds(40));
  }
  loop.run_until_idle();
  EXPECT_TRUE(fs::exists(folders.compressed_chunks_folder() + "1.mp4"));
  EXPECT_TRUE(fs::exists(RecordingJournal::path_for(kId)));
}

}  // namespace
}  // namespace quorbly
