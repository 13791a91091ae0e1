/*
 * Checks MediaModuleLoader against the places it searches for its module. Modules that cannot be
 * used make every operation, the capture backend included, fail with an error naming the reason. A
 * usable module reads, exports and joins a recorded chunk. places_for derives the search list from
 * the program's own path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/media/media_module_loader.h"
#include "tests/support/child_process.h"
#include "tests/support/media/test_movies.h"
#include "tests/support/unusable_modules.h"

namespace platform::media {
namespace {

namespace fs = std::filesystem;

// Every operation of a loader whose module cannot be loaded fails with `reason`, the capture
// backend too: no screen, no microphone, and a session that refuses its inputs.
void expect_everything_fails(MediaModuleLoader& loader, const std::string& reason) {
  // Each error must contain `reason`, so a failure caused by the missing module is told apart from
  // one caused by these missing files.
  const fs::path movie = "/nonexistent/1.mov";
  auto picture = loader.has_picture(movie);
  EXPECT_FALSE(picture);
  EXPECT_NE(picture.error.find(reason), std::string::npos) << picture.error;
  auto exported = loader.export_chunk(movie, "/nonexistent/1.mp4");
  EXPECT_FALSE(exported);
  EXPECT_NE(exported.error.find(reason), std::string::npos) << exported.error;
  // join and open_camera are checked only for failing, not for the reason.
  EXPECT_FALSE(loader.join({movie, movie}, "/nonexistent/joined.mp4"));
  EXPECT_EQ(loader.open_camera(""), nullptr);

  // A backend and a session are still handed out; the failure only shows up when they are used.
  auto backend = loader.make_capture_backend({});
  auto screen = backend->main_screen();
  EXPECT_FALSE(screen);
  EXPECT_NE(screen.error.find(reason), std::string::npos) << screen.error;
  EXPECT_FALSE(backend->audio_devices());
  auto session = backend->make_session();
  ASSERT_NE(session, nullptr);
  auto screen_input = session->add_screen_input({});
  EXPECT_FALSE(screen_input);
  EXPECT_NE(screen_input.error.find(reason), std::string::npos) << screen_input.error;
}

TEST(MediaModuleLoaderTest, WithoutAUsableModuleEveryOperationFailsWithTheReason) {
  const fs::path folder = quorbly::test_support::make_temp_dir("media-module-broken");
  // unusable_modules gives one case per way a module can be unusable, each with its place and the
  // reason expected. SCOPED_TRACE names the failing case.
  for (const auto& c : quorbly::test_support::unusable_modules(folder, MediaModuleLoader::kFileName,
                                                               MediaModuleLoader::kEntryName)) {
    SCOPED_TRACE(c.name);
    MediaModuleLoader loader({c.place});
    expect_everything_fails(loader, c.reason);
  }
}

// The module as the application loads it: the first place that holds it wins, and it reads,
// exports and joins a recorded chunk.
TEST(MediaModuleLoaderTest, TheLoadedModuleExportsAndJoinsARecordedChunk) {
  const fs::path folder = quorbly::test_support::make_temp_dir("media-module");
  // The first place is in the fresh test folder, where the test never puts the module, so loading
  // has to fall through to the second place.
  MediaModuleLoader loader({folder / MediaModuleLoader::kFileName, QUORBLY_MODULE_FILE});
  const fs::path chunk = folder / "1.mov";
  ASSERT_TRUE(quorbly::test_support::TestMovies::make(chunk, 320, 240, 1.0, true));

  auto picture = loader.has_picture(chunk);
  EXPECT_TRUE(picture) << picture.error;
  const fs::path exported = folder / "1.mp4";
  auto export_status = loader.export_chunk(chunk, exported);
  ASSERT_TRUE(export_status) << export_status.error;
  EXPECT_TRUE(loader.has_picture(exported));
  // Joining the export with itself checks that an exported chunk is accepted as input to a join.
  auto joined = loader.join({exported, exported}, folder / "joined.mp4");
  EXPECT_TRUE(joined) << joined.error;
  EXPECT_TRUE(loader.has_picture(folder / "joined.mp4"));
}

TEST(MediaModuleLoaderTest, AnInstalledProgramFindsItsModuleUnderLib) {
  // The places are the program's own folder first, then lib/quorbly beside its bin folder.
  EXPECT_EQ(MediaModuleLoader::places_for("/opt/q/bin/quorbly"),
            (std::vector<fs::path>{"/opt/q/bin/libquorbly_media.so",
                                   "/opt/q/lib/quorbly/libquorbly_media.so"}));
}

}  // namespace
}  // namespace platform::media
