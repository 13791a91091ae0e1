/*
 * Tests VideoConcatenator, which joins a screencast's compressed chunk files in chunk-number order
 * into one file in the screencast's folder and answers through a callback on the main loop. When a
 * chunk cannot be exported yet, it traces a line and tries again a second later; after ten seconds
 * of this it answers no. A join whose chunks open but fail logs a single failure line. Export work
 * runs on a dispatch queue that tests can replace with HeldQueue to choose when it runs. That is
 * how the tests show that a second call during a join is refused and that a destroyed concatenator
 * calls nothing back.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/lib/media_chunk_exporter.h"
#include "app/lib/media_chunk_joiner.h"
#include "app/lib/video_concatenator.h"
#include "app/models/file_url.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"
#include "platform/media/linked_media_module.h"
#include "platform/media/media_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/core/scoped_environment.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/test_movies.h"

namespace quorbly {
namespace {

namespace fs = std::filesystem;
using platform::media::MediaProbe;
using platform::media::MediaType;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFramesPerSecond = 30;
constexpr const char* kNotReady = "Not all video assets are exportable. Trying again in 1 sec";
constexpr const char* kFailed = "Failed to concatenate videos";

// Holds the blocks given to it until the test runs them, on the test's thread.
class HeldQueue final : public platform::core::DispatchQueue {
 public:
  // Only stores the task; nothing runs until run_all.
  void async(platform::core::Task task) override { tasks_.push_back(std::move(task)); }
  // Runs the task at once, on the caller's thread.
  void sync(const platform::core::Task& task) override { task(); }
  bool is_current() const override { return false; }
  const std::string& label() const override { return label_; }

  size_t size() const { return tasks_.size(); }
  // Runs tasks in order, including any queued by the tasks it runs, until none are left.
  void run_all() {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }

 private:
  std::deque<platform::core::Task> tasks_;
  std::string label_ = "held";
};

// Where the bright bar of a test picture starts: it moves 8 pixels a picture from the left edge,
// so it tells which picture of its chunk a joined picture was.
int bar_position(const test_support::RgbPicture& picture) {
  // Scans the middle row from the left for a pixel within 12 of white; returns -1 when no bar is
  // found.
  const int y = picture.height / 2;
  for (int x = 0; x < picture.width; ++x) {
    if (test_support::colors_near(picture.color_at(x, y), 0xffffff, 12)) return x;
  }
  return -1;
}

// A screencast in a home folder of its own, chunk files compressed by the application's exporter,
// the virtual main loop, and the lines traced and logged.
class VideoConcatenatorTest : public ::testing::Test {
 protected:
  // Compressed chunks of 1, 1.5 and 0.5 seconds, made once for every test.
  static void SetUpTestSuite() {
    // Made once and shared by all tests. Each chunk is recorded as .mov, then compressed to .mp4
    // by the application's own exporter, so the tests join what the application would produce.
    library_ = test_support::make_temp_dir("concatenator-chunks");
    const std::map<int, double> lengths{{1, 1.0}, {2, 1.5}, {3, 0.5}};
    for (auto [number, seconds] : lengths) {
      const auto recorded = library_ / (std::to_string(number) + ".mov");
      ASSERT_TRUE(test_support::TestMovies::make(recorded, kWidth, kHeight, seconds, true));
      std::string error;
      ASSERT_TRUE(MediaChunkExporter(std::make_shared<platform::media::LinkedMediaModule>())
                      .export_chunk(recorded, library_ / (std::to_string(number) + ".mp4"), error))
          << error;
    }
  }

  void SetUp() override {
    home_ = test_support::make_temp_dir("concatenator-home");
    // HOME points at the test's folder, so the screencast's paths fall inside it.
    home_override_.emplace("HOME", home_.string());
    screencast_ = std::make_shared<Screencast>(Attributes{{"id", "cast7"}});
    fs::create_directories(screencast_->compressed_chunks_folder());
  }
  static int count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }

  // The chunk record of a compressed chunk, with its file copied into the screencast's folder.
  std::shared_ptr<VideoChunk> chunk(int number, bool with_file = true) {
    const auto path = screencast_->compressed_chunks_folder() + std::to_string(number) + ".mp4";
    // Without the copy, the record points to a file that does not exist yet.
    if (with_file) fs::copy_file(library_ / (std::to_string(number) + ".mp4"), path);
    return std::make_shared<VideoChunk>(Attributes{{"screencast_id", screencast_->id()},
                                                   {"chunk_number", number},
                                                   {"compressed_file_path", path}});
  }
  fs::path output() const { return file_path(screencast_->concatenated_video_url()); }

  // Starts a join; the answers it gives end up in `answers`.
  void start(VideoConcatenator& concatenator) {
    // Each answer is appended, so a test sees both how many answers came and their order.
    concatenator.concatenate_video([this](bool success) { answers_.push_back(success); });
  }

  static inline fs::path library_;
  test_support::LogCapture log_;  // FFmpeg writes its own lines here too
  platform::core::TestEventLoop loop_;
  fs::path home_;
  std::optional<test_support::ScopedEnvironment> home_override_;
  std::shared_ptr<Screencast> screencast_;
  std::shared_ptr<ChunkJoiner> joiner_ =
      std::make_shared<MediaChunkJoiner>(std::make_shared<platform::media::LinkedMediaModule>());
  std::vector<bool> answers_;
};

TEST_F(VideoConcatenatorTest, ReadyChunksAreJoinedAtOnceIntoTheScreencastsFile) {
  VideoConcatenator concatenator(screencast_, {chunk(1), chunk(2), chunk(3)}, joiner_);
  const auto started = loop_.now();
  start(concatenator);
  ASSERT_TRUE(loop_.run_until([&] { return !answers_.empty(); }));
  loop_.run_until_idle();

  EXPECT_EQ(answers_, std::vector<bool>{true});
  // No virtual time passed, so no retry timer was used.
  EXPECT_EQ(loop_.now(), started) << "no wait";
  EXPECT_EQ(count(log_.traces(), kNotReady), 0);
  EXPECT_EQ(count(log_.logs(), kFailed), 0);
  // The output is named after the screencast's id, cast7, inside its own captures folder.
  EXPECT_EQ(output(), home_ / ".local/share/quorbly/captures/cast7/cast7_full.mp4");
  auto info = MediaProbe::probe(output());
  ASSERT_TRUE(info) << info.error;
  ASSERT_TRUE(info->video && info->audio);
  EXPECT_EQ(info->video->codec, "h264");
  EXPECT_EQ(info->video->width, kWidth);
  EXPECT_TRUE(info->index_before_media);
  // 1 + 1.5 + 0.5 = 3 seconds, allowing two pictures either way.
  EXPECT_NEAR(info->duration, 3.0, 2.0 / kFramesPerSecond);
  // No leftover .part file remains beside the output.
  EXPECT_FALSE(fs::exists(output().string() + ".part"));
}

TEST_F(VideoConcatenatorTest, ChunksGivenOutOfOrderAreJoinedByChunkNumber) {
  VideoConcatenator concatenator(screencast_, {chunk(3), chunk(1), chunk(2)}, joiner_);
  start(concatenator);
  ASSERT_TRUE(loop_.run_until([&] { return !answers_.empty(); }));
  ASSERT_EQ(answers_, std::vector<bool>{true});

  auto packets = MediaProbe::packets(output());
  ASSERT_TRUE(packets);
  // 1, 1.5 and 0.5 seconds at 30 a second make 30 + 45 + 15 = 90 pictures.
  EXPECT_EQ(std::count_if(packets->begin(), packets->end(),
                          [](auto& p) { return p.type == MediaType::video; }),
            90);
  // Chunk 1 holds pictures 0 to 29, chunk 2 pictures 30 to 74, chunk 3 pictures 75 to 89.
  const std::vector<std::pair<int, int>> bars{{0, 0},   {29, 232}, {30, 0},
                                              {74, 32}, {75, 0},   {89, 112}};
  for (auto [index, x] : bars) {
    auto picture = test_support::RecordedMedia::picture(output(), index);
    ASSERT_TRUE(picture) << picture.error;
    EXPECT_NEAR(bar_position(*picture), x, 2) << "picture " << index;
  }
}

TEST_F(VideoConcatenatorTest, AChunkStillBeingCompressedIsWaitedForASecondAtATime) {
  auto late = chunk(2, false);
  VideoConcatenator concatenator(screencast_, {chunk(1), late, chunk(3)}, joiner_);
  start(concatenator);
  loop_.run_until_idle();
  // The first try traces once. Two seconds later two more tries have traced, three in all.
  EXPECT_EQ(count(log_.traces(), kNotReady), 1);
  loop_.advance_seconds(2);
  EXPECT_EQ(count(log_.traces(), kNotReady), 3);
  EXPECT_TRUE(answers_.empty());

  fs::copy_file(library_ / "2.mp4", late->compressed_file_path());
  loop_.advance_seconds(1);
  // The next try finds every chunk ready and joins without tracing again.
  ASSERT_TRUE(loop_.run_until([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<bool>{true});
  EXPECT_EQ(count(log_.traces(), kNotReady), 3);
  auto info = MediaProbe::probe(output());
  ASSERT_TRUE(info);
  EXPECT_NEAR(info->duration, 3.0, 2.0 / kFramesPerSecond);
}

struct NeverReadyCase {
  const char* name;
  // Spoils the chunk's file (or its record) so that it cannot be joined.
  void (*spoil)(VideoChunk& chunk);
};

void PrintTo(const NeverReadyCase& c, std::ostream* os) {
  *os << c.name;
}

class VideoConcatenatorNeverReadyTest : public VideoConcatenatorTest,
                                        public ::testing::WithParamInterface<NeverReadyCase> {};

// The try at the start and one each second trace ten times by nine seconds. At ten seconds the
// answer is no, with no further trace and nothing after it.
TEST_P(VideoConcatenatorNeverReadyTest, AnswersNoOnceAfterTenWaitsOfOneSecond) {
  auto spoilt = chunk(2);
  GetParam().spoil(*spoilt);
  VideoConcatenator concatenator(screencast_, {chunk(1), spoilt, chunk(3)}, joiner_);
  const auto started = loop_.now();
  start(concatenator);
  loop_.run_until_idle();
  for (int second = 1; second <= 9; ++second) {
    loop_.advance_seconds(1);
    EXPECT_EQ(count(log_.traces(), kNotReady), second + 1);
  }
  EXPECT_TRUE(answers_.empty());
  loop_.advance_seconds(1);
  EXPECT_EQ(answers_, std::vector<bool>{false});
  EXPECT_EQ(loop_.now() - started, platform::core::seconds(10));

  loop_.advance_seconds(5);
  loop_.run_until_idle();
  EXPECT_EQ(answers_, std::vector<bool>{false});
  EXPECT_EQ(count(log_.traces(), kNotReady), 10);
  // Every attempt stopped at the readiness check, so no join ran and no failure line was logged.
  EXPECT_EQ(count(log_.logs(), kFailed), 0) << "nothing was exported";
  EXPECT_FALSE(fs::exists(output()));
}

// Three ways to spoil chunk 2: remove its file, empty its record's path, or overwrite its file
// with text that is no movie.
INSTANTIATE_TEST_SUITE_P(
    Files, VideoConcatenatorNeverReadyTest,
    ::testing::Values(
        NeverReadyCase{"missing", [](VideoChunk& c) { fs::remove(c.compressed_file_path()); }},
        NeverReadyCase{"not_compressed", [](VideoChunk& c) { c.set_compressed_file_path(""); }},
        NeverReadyCase{"not_a_movie",
                       [](VideoChunk& c) {
                         std::ofstream(c.compressed_file_path(), std::ios::trunc) << "no movie";
                       }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(VideoConcatenatorTest, AChunkCutShortFailsTheJoinWithOneLogLine) {
  auto cut = chunk(2);
  // Half the file still opens, so there is no wait; the join itself fails.
  fs::resize_file(cut->compressed_file_path(), fs::file_size(cut->compressed_file_path()) / 2);
  VideoConcatenator concatenator(screencast_, {chunk(1), cut, chunk(3)}, joiner_);
  start(concatenator);
  ASSERT_TRUE(loop_.run_until([&] { return !answers_.empty(); }));
  loop_.run_until_idle();
  EXPECT_EQ(answers_, std::vector<bool>{false});
  EXPECT_EQ(count(log_.traces(), kNotReady), 0) << "it opens, so it is exportable";
  EXPECT_EQ(count(log_.logs(), kFailed), 1);
  EXPECT_FALSE(fs::exists(output()));
  EXPECT_FALSE(fs::exists(output().string() + ".part"));
}

TEST_F(VideoConcatenatorTest, AScreencastWithoutAnIdHasNowhereToJoinTo) {
  auto nameless = std::make_shared<Screencast>();
  VideoConcatenator concatenator(nameless, {chunk(1)}, joiner_);
  start(concatenator);
  ASSERT_TRUE(loop_.run_until([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<bool>{false});
  EXPECT_EQ(count(log_.logs(), kFailed), 1);
  // With no id there is no output path. The check looks for a stray ".part" in the working folder.
  EXPECT_FALSE(fs::exists(".part"));
}

TEST_F(VideoConcatenatorTest, ASecondCallWhileAJoinRunsIsAnsweredNo) {
  HeldQueue exports;
  VideoConcatenator concatenator(screencast_, {chunk(1), chunk(2)}, joiner_, exports);
  // The first call's export waits in the held queue. The second call is answered no at once,
  // before the first has answered.
  start(concatenator);
  start(concatenator);
  loop_.run_until_idle();
  EXPECT_EQ(answers_, std::vector<bool>{false});
  EXPECT_EQ(exports.size(), 1u);
  exports.run_all();
  loop_.run_until_idle();
  EXPECT_EQ(answers_, (std::vector<bool>{false, true}));

  start(concatenator);  // the first join is over: a new one may start
  exports.run_all();
  loop_.run_until_idle();
  EXPECT_EQ(answers_, (std::vector<bool>{false, true, true}));
}

TEST_F(VideoConcatenatorTest, NothingIsCalledBackOnceTheConcatenatorIsGone) {
  HeldQueue exports;
  {  // gone while it waits for a chunk
    VideoConcatenator waiting(screencast_, {chunk(1), chunk(2, false)}, joiner_, exports);
    start(waiting);
    loop_.run_until_idle();
  }
  loop_.advance_seconds(15);
  // Only the first try traced: destroying the concatenator stopped its retries.
  EXPECT_EQ(count(log_.traces(), kNotReady), 1);

  {  // gone while it joins
    auto joining = std::make_unique<VideoConcatenator>(
        screencast_, std::vector{chunk(1, false), chunk(3)}, joiner_, exports);
    start(*joining);
    loop_.run_until_idle();
    ASSERT_EQ(exports.size(), 1u);
    // Destroyed with its export still queued. Running that export afterwards gives no answer.
    joining.reset();
  }
  exports.run_all();
  loop_.run_until_idle();
  EXPECT_TRUE(answers_.empty());
}

}  // namespace
}  // namespace quorbly
