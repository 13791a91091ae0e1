// The compressor with the application's exporter, on chunks recorded by the screen recorder from
// synthetic sources: the chunk's export made while it was recorded is taken as it is when it holds
// the whole chunk, and the chunk is exported again otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/lib/media_chunk_exporter.h"
#include "app/lib/video_compressor.h"
#include "platform/media/linked_media_module.h"
#include "platform/media/live_export.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "tests/app/lib/compressor_results.h"
#include "tests/app/lib/recorder_fixture.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/synthetic_capture_backend.h"
#include "tests/support/media/test_movies.h"

using namespace quorbly;
using namespace quorbly::test_support;
namespace fs = std::filesystem;
namespace media = platform::media;

namespace {

ino_t inode_of(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

class LiveChunkExportTest : public ::testing::Test, protected RecorderTestBase {
 protected:
  // Records one chunk of `seconds` with sound and waits until its live export has ended.
  std::shared_ptr<VideoChunk> record(double seconds) {
    // Synthetic sources run faster than real time: the export may queue as much as it needs.
    media::FfmpegCaptureSession::Options options;
    options.live_export.max_lag_seconds = 1000;
    options.live_export.max_bytes = std::size_t{1} << 40;
    auto sources = std::make_shared<SyntheticSources>();
    auto backend = std::make_shared<SyntheticCaptureBackend>(sources, options);
    auto recorder = ScreenRecorder::create(screencast, events, *events, {}, backend);
    recorder->start_recording(
        [](bool ok, std::optional<std::string> error) { EXPECT_TRUE(ok) << error.value_or(""); });
    std::atomic<bool> delivered{false};
    std::thread feeder([&] {
      sources->deliver_until(seconds);
      recorder->stop_recording();
      sources->deliver_until(seconds + 0.1);
      delivered = true;
    });
    loop.run_until([&] { return delivered && events->saw("completed 42"); },
                   std::chrono::seconds(60));
    feeder.join();
    auto chunks = events->chunks();
    EXPECT_EQ(chunks.size(), 1u);
    if (chunks.empty()) return nullptr;
    media::LiveExport::wait_until_settled(exported());
    // Kept to compare the result with once the compressor has deleted the recording.
    fs::copy_file(chunks[0]->uncompressed_file_path(), home_ / "recorded.mov");
    return chunks[0];
  }

  fs::path exported() const { return screencast->compressed_chunks_folder() + "1.mp4"; }

  // The compressor's whole road, with the application's exporter; true when it encoded.
  bool compress(const std::shared_ptr<VideoChunk>& chunk) {
    auto results = std::make_shared<CompressorResults>();
    VideoCompressor::make(chunk, screencast->compressed_chunks_folder(), results,
                          std::make_shared<MediaChunkExporter>(
                              std::make_shared<platform::media::LinkedMediaModule>()))
        ->encode();
    loop.run_until([&] { return results->encoded + results->failed > 0; },
                   std::chrono::seconds(60));
    loop.run_until_idle();  // the recording's deletion, on the main queue
    return results->encoded == 1;
  }

  // What is uploaded holds the recording: its picture, its length and its sound.
  void expect_export_of_recording() {
    const fs::path recorded = home_ / "recorded.mov";
    media::Status checked = media::MovieExporter::check_export(recorded, exported());
    EXPECT_TRUE(checked) << checked.error;
    auto sound = RecordedMedia::sound(exported());
    auto recorded_sound = RecordedMedia::sound(recorded);
    ASSERT_TRUE(sound && recorded_sound);
    EXPECT_NEAR(sound->frequency, 440.0, 5.0);
    EXPECT_NEAR(sound->seconds, recorded_sound->seconds, 0.03);
  }
};

}  // namespace

TEST_F(LiveChunkExportTest, AChunkExportedWhileRecordedIsTakenAsItIs) {
  auto chunk = record(1.5);
  ASSERT_TRUE(chunk);
  ASSERT_TRUE(fs::exists(exported()));
  const ino_t live = inode_of(exported());
  ASSERT_TRUE(compress(chunk));
  EXPECT_EQ(inode_of(exported()), live) << "exported again";
  EXPECT_EQ(chunk->compressed_file_path(), exported().string());
  EXPECT_FALSE(fs::exists(chunk->uncompressed_file_path()));
  expect_export_of_recording();
}

namespace {

struct Damage {
  const char* name;
  void (*apply)(const fs::path& exported, const fs::path& folder);
};

void PrintTo(const Damage& damage, std::ostream* os) {
  *os << damage.name;
}

class DamagedLiveExportTest : public LiveChunkExportTest,
                              public ::testing::WithParamInterface<Damage> {};

}  // namespace

TEST_P(DamagedLiveExportTest, TheChunkIsExportedAgainAndTheResultIsWhole) {
  auto chunk = record(1.0);
  ASSERT_TRUE(chunk);
  GetParam().apply(exported(), home_);
  ASSERT_TRUE(compress(chunk));
  EXPECT_FALSE(fs::exists(chunk->uncompressed_file_path()));
  EXPECT_FALSE(fs::exists(media::LiveExport::temporary_for(exported())));
  expect_export_of_recording();
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedLiveExportTest,
    ::testing::Values(
        Damage{"missing", [](const fs::path& file, const fs::path&) { fs::remove(file); }},
        Damage{"not_a_movie",
               [](const fs::path& file, const fs::path&) { std::ofstream(file) << "garbage"; }},
        // The index is whole but the media is cut off: only the file's size tells.
        Damage{"cut_off",
               [](const fs::path& file, const fs::path&) {
                 fs::resize_file(file, fs::file_size(file) * 6 / 10);
               }},
        // A whole movie, but shorter than the recording.
        Damage{"shorter",
               [](const fs::path& file, const fs::path& folder) {
                 ASSERT_TRUE(TestMovies::make(folder / "short.mov", 640, 360, 0.5, true));
                 ASSERT_TRUE(media::MovieExporter::export_movie(folder / "short.mov", file));
               }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
