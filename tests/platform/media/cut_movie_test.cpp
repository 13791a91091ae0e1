// A movie its writer never finished, as a recording is left when its process dies: it reads back,
// and is exported, as far as its whole fragments go; one without a whole picture is unreadable.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "tests/support/child_process.h"
#include "tests/support/media/heard_sound.h"
#include "tests/support/media/recorded_media.h"
#include "tests/support/media/test_movie_writer.h"

using namespace platform::media;
using namespace quorbly::test_support;
namespace fs = std::filesystem;

namespace {

// The writer puts out a fragment every half second: at most that much is lost.
constexpr double kFragment = 0.5;

// The file as it is on disk now, which is what a kill of its writer leaves.
fs::path snapshot(const fs::path& file, const std::string& name) {
  const fs::path copy = file.parent_path() / name;
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  return copy;
}

// Where the file's top-level box of `type` ends, 0 when it has none.
std::uint64_t end_of_box(const fs::path& file, const std::string& type) {
  std::ifstream in(file, std::ios::binary);
  std::uint64_t offset = 0;
  unsigned char header[8];
  while (in.seekg(static_cast<std::streamoff>(offset)) &&
         in.read(reinterpret_cast<char*>(header), 8)) {
    const std::uint64_t size =
        (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    if (size < 8) return 0;
    offset += size;
    if (std::string(reinterpret_cast<char*>(header) + 4, 4) == type) return offset;
  }
  return 0;
}

int pictures_in(const fs::path& file) {
  auto packets = MediaProbe::packets(file);
  EXPECT_TRUE(packets) << packets.error;
  if (!packets) return 0;
  int count = 0;
  for (const auto& packet : *packets)
    count += packet.type == MediaType::video;
  return count;
}

}  // namespace

TEST(CutMovieTest, AMovieLeftOpenReadsBackToWithinAFragmentOfWhatWasWritten) {
  const auto folder = make_temp_dir("cut-movie");
  auto movie = TestMovieWriter::open(folder / "1.mov", 320, 240, true);
  ASSERT_TRUE(movie) << movie.error;
  constexpr double kWritten = 5.5;
  ASSERT_TRUE((*movie)->write_until(kWritten));
  const fs::path cut = snapshot(folder / "1.mov", "cut.mov");

  auto info = MediaProbe::probe(cut);
  ASSERT_TRUE(info) << info.error;
  ASSERT_TRUE(info->video);
  EXPECT_EQ(info->video->codec, "h264");
  ASSERT_TRUE(info->audio);
  EXPECT_EQ(info->audio->codec, "aac");
  auto readable = MediaProbe::readable_duration(cut);
  ASSERT_TRUE(readable) << readable.error;
  info->duration = *readable;
  EXPECT_GE(info->duration, kWritten - kFragment - kFrame);
  EXPECT_LE(info->duration, kWritten + kFrame);
  EXPECT_TRUE(MediaProbe::has_picture(cut));
  EXPECT_NEAR(pictures_in(cut), info->duration * 30, 1.5);
  // The sound is heard from time zero to the movie's end, as in a finished file.
  auto heard = HeardSound::of({cut});
  ASSERT_TRUE(heard) << heard.error;
  EXPECT_NEAR(heard->seconds(), info->duration, kFrame);
  auto sound = RecordedMedia::sound(cut);
  ASSERT_TRUE(sound) << sound.error;
  EXPECT_NEAR(sound->frequency, 440.0, 5.0);

  // It is exported as far as it goes, and the export passes the exporter's own checks.
  Status exported = MovieExporter::export_movie(cut, folder / "cut.mp4", {.threads = 2});
  ASSERT_TRUE(exported) << exported.error;
  auto export_info = MediaProbe::probe(folder / "cut.mp4");
  ASSERT_TRUE(export_info) << export_info.error;
  EXPECT_TRUE(info->lasts(export_info->duration)) << export_info->duration;

  // The writer goes on to a whole movie, which holds everything written.
  ASSERT_TRUE((*movie)->write_until(7.0));
  ASSERT_TRUE((*movie)->finish());
  auto whole = MediaProbe::probe(folder / "1.mov");
  ASSERT_TRUE(whole) << whole.error;
  EXPECT_TRUE(whole->complete);
  EXPECT_NEAR(whole->duration, 7.0, kFrame);
  EXPECT_EQ(pictures_in(folder / "1.mov"), 210);
  auto whole_sound = HeardSound::of({folder / "1.mov"});
  ASSERT_TRUE(whole_sound) << whole_sound.error;
  EXPECT_NEAR(whole_sound->seconds(), 7.0, 1.0 / 48000);
}

namespace {

struct CutCase {
  const char* name;
  double written;  // seconds written when the writer dies
  // Where the file is cut then: the end of the box named, plus some bytes; or a share of the file.
  const char* after_box;
  std::uint64_t bytes_after_box;
  double share;
  bool readable;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class CutPlaceTest : public ::testing::TestWithParam<CutCase> {};

}  // namespace

TEST_P(CutPlaceTest, WhatIsLeftIsReadAsFarAsItsWholePictures) {
  const CutCase& c = GetParam();
  const auto folder = make_temp_dir(std::string("cut-") + c.name);
  auto movie = TestMovieWriter::open(folder / "1.mov", 320, 240, true);
  ASSERT_TRUE(movie) << movie.error;
  ASSERT_TRUE((*movie)->write_until(c.written));
  const fs::path cut = snapshot(folder / "1.mov", "cut.mov");
  const auto size = fs::file_size(cut);
  std::uint64_t keep = size;
  if (c.after_box) {
    keep = end_of_box(cut, c.after_box);
    ASSERT_GT(keep, 0u) << "no " << c.after_box;
    keep += c.bytes_after_box;
  } else {
    keep = static_cast<std::uint64_t>(size * c.share);
  }
  ASSERT_LE(keep, size);
  fs::resize_file(cut, keep);

  const auto mp4 = folder / "cut.mp4";
  Status exported = MovieExporter::export_movie(cut, mp4, {.threads = 2});
  if (!c.readable) {
    EXPECT_FALSE(MediaProbe::has_picture(cut));
    EXPECT_FALSE(exported);
    EXPECT_FALSE(fs::exists(mp4));
    EXPECT_FALSE(fs::exists(folder / "cut.mp4.part"));
    return;
  }
  EXPECT_TRUE(MediaProbe::has_picture(cut));
  auto info = MediaProbe::probe(cut);
  ASSERT_TRUE(info) << info.error;
  EXPECT_FALSE(info->complete);
  auto readable = MediaProbe::readable_duration(cut);
  ASSERT_TRUE(readable) << readable.error;
  // It states the whole of its last fragment, of which it may hold only a part.
  EXPECT_LE(*readable, info->duration);
  info->duration = *readable;
  EXPECT_GT(info->duration, 0.0);
  EXPECT_LT(info->duration, c.written);
  EXPECT_NEAR(pictures_in(cut), info->duration * 30, 1.5);
  ASSERT_TRUE(exported) << exported.error;
  auto export_info = MediaProbe::probe(mp4);
  ASSERT_TRUE(export_info) << export_info.error;
  EXPECT_TRUE(info->lasts(export_info->duration)) << export_info->duration;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutPlaceTest,
    ::testing::Values(CutCase{"before_its_first_fragment", 0.5, nullptr, 0, 1.0, false},
                      CutCase{"inside_the_first_fragments_index", 2.5, "moov", 40, 0, false},
                      CutCase{"inside_a_later_fragment", 5.5, nullptr, 0, 0.75, true},
                      CutCase{"inside_the_last_fragments_media", 5.5, nullptr, 0, 0.995, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
