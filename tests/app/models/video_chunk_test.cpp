/*
 * Tests VideoChunk, the record of one piece of a recording. It checks defaults and construction
 * from the recorder's attributes, and a compressed file name built from the chunk number. It also
 * checks percent-encoded file URLs, a one-line description, and a compressed file size that is
 * read from disk once and then kept. The uploaded flag is set only through `mark_uploaded`, not
 * through attributes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/video_chunk.h"
#include "tests/support/child_process.h"

namespace quorbly {
namespace {

using nlohmann::json;

TEST(VideoChunk, ConstructionDefaults) {
  // Null, an empty string and false all leave the chunk non-final, and with no paths both URLs are
  // empty strings.
  for (const json& given : {json::object(), json{{"final_chunk", nullptr}},
                            json{{"final_chunk", ""}}, json{{"final_chunk", false}}}) {
    VideoChunk chunk(given);
    EXPECT_FALSE(chunk.is_final_chunk()) << given.dump();
    EXPECT_FALSE(chunk.is_uploaded()) << given.dump();
    EXPECT_FALSE(chunk.is_compressed()) << given.dump();
    EXPECT_EQ(chunk.uncompressed_file_url(), "");
    EXPECT_EQ(chunk.compressed_file_url(), "");
  }
}

TEST(VideoChunk, ConstructionFromRecorderAttributes) {
  VideoChunk chunk(json{{"screencast_id", 42},
                        {"uncompressed_file_path", "/c/42/chunks/3.mov"},
                        {"chunk_number", 3},
                        {"final_chunk", true}});
  // The numeric screencast id is kept as the text "42", while chunk_number stays an integer.
  EXPECT_EQ(chunk.screencast_id(), "42");
  EXPECT_EQ(chunk.uncompressed_file_path(), "/c/42/chunks/3.mov");
  EXPECT_EQ(chunk.chunk_number(), 3);
  EXPECT_TRUE(chunk.is_final_chunk());
  EXPECT_EQ(chunk.uncompressed_file_url(), "file:///c/42/chunks/3.mov");
  // The uploaded flag is no attribute.
  EXPECT_EQ(chunk.assign(json{{"uploaded", true}}), std::vector<std::string>{"uploaded"});
  EXPECT_FALSE(chunk.is_uploaded());
}

TEST(VideoChunk, CompressedFileNameHasNoLeadingZeros) {
  for (auto [number, name] : std::vector<std::pair<int, std::string>>{
           {1, "1.mp4"}, {7, "7.mp4"}, {12, "12.mp4"}, {100, "100.mp4"}}) {
    // The name is the plain decimal chunk number plus `.mp4`, so chunk 7 is `7.mp4`, not
    // `007.mp4`.
    EXPECT_EQ(VideoChunk(json{{"chunk_number", number}}).compressed_file_name(), name);
  }
}

TEST(VideoChunk, FileUrlsEncodeThePath) {
  VideoChunk chunk;
  chunk.set_compressed_file_path("/home/a b/Application Support/1#%.mp4");
  // Spaces, `#` and `%` become `%20`, `%23` and `%25`, while the slashes between path parts are
  // kept.
  EXPECT_EQ(chunk.compressed_file_url(), "file:///home/a%20b/Application%20Support/1%23%25.mp4");
}

struct DescriptionCase {
  int number;
  bool final_chunk;
  bool uploaded;
  const char* compressed_path;
  const char* expected;
};

TEST(VideoChunk, DescriptionTable) {
  // The description lists the number, `FINAL` only for a final chunk, and the upload state. It
  // names the compressed path when that path is non-empty, and otherwise the uncompressed one.
  const std::vector<DescriptionCase> cases = {
      {3, true, false, "/c/3.mp4", "VideoChunk 3 FINAL Not uploaded Compressed /c/3.mp4"},
      {1, false, true, "/c/1.mp4", "VideoChunk 1 Uploaded Compressed /c/1.mp4"},
      {2, false, false, "", "VideoChunk 2 Not uploaded Uncompressed /r/2.mov"},
      {4, true, true, "", "VideoChunk 4 FINAL Uploaded Uncompressed /r/2.mov"},
  };
  for (const auto& c : cases) {
    VideoChunk chunk(json{{"chunk_number", c.number},
                          {"final_chunk", c.final_chunk},
                          {"uncompressed_file_path", "/r/2.mov"},
                          {"compressed_file_path", c.compressed_path}});
    if (c.uploaded) chunk.mark_uploaded();
    EXPECT_EQ(chunk.to_s(), c.expected);
  }
}

TEST(VideoChunk, CompressedSizeIsReadOnceAndRemembered) {
  auto dir = test_support::make_temp_dir("video-chunk");
  auto path = dir / "1.mp4";
  { std::ofstream(path) << "12345"; }
  VideoChunk chunk;
  chunk.set_compressed_file_path(path.string());
  // The first call reads the file's size and keeps it. Rewriting the file to 10 bytes, or removing
  // it, leaves the answer at 5.
  EXPECT_EQ(chunk.compressed_size(), 5u);
  { std::ofstream(path) << "1234567890"; }
  EXPECT_EQ(chunk.compressed_size(), 5u);
  std::filesystem::remove(path);
  EXPECT_EQ(chunk.compressed_size(), 5u);

  VideoChunk empty_file;
  auto empty_path = dir / "2.mp4";
  std::ofstream(empty_path).close();
  empty_file.set_compressed_file_path(empty_path.string());
  EXPECT_EQ(empty_file.compressed_size(), 0u);
  { std::ofstream(empty_path) << "x"; }
  // The kept value is a present 0, not an empty optional, so an empty file is not read again.
  EXPECT_EQ(empty_file.compressed_size(), 0u);  // a size of 0 is remembered too
  std::filesystem::remove_all(dir);
}

TEST(VideoChunk, MissingCompressedFileHasNoSize) {
  VideoChunk chunk;
  // Without a path, or with a path to no file, there is no size at all rather than 0.
  EXPECT_EQ(chunk.compressed_size(), std::nullopt);
  chunk.set_compressed_file_path("/nonexistent/quorbly/1.mp4");
  EXPECT_EQ(chunk.compressed_size(), std::nullopt);
}

}  // namespace
}  // namespace quorbly
