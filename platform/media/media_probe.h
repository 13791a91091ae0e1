#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/capture_settings.h"
#include "platform/media/media_result.h"

namespace platform::media {

struct VideoTrackInfo {
  std::string codec;  // FFmpeg's codec name, such as "h264"
  int width = 0;
  int height = 0;
  double frame_rate = 0;
};

struct AudioTrackInfo {
  std::string codec;
  int sample_rate = 0;
  int channels = 0;
};

struct MediaInfo {
  double duration = 0;  // seconds
  std::optional<VideoTrackInfo> video;
  std::optional<AudioTrackInfo> audio;
  bool index_before_media = false;  // "fast start": playable while it downloads
  bool complete = false;            // its boxes fill the file exactly: nothing is cut off

  // Whether something made from this movie and lasting `seconds` holds all of it: the same length
  // to within one picture, and one AAC frame more for the sound.
  bool lasts(double seconds) const;
};

// One packet of a file, in file order.
struct PacketInfo {
  MediaType type = MediaType::video;
  double time = 0;      // presentation time in seconds
  double duration = 0;  // seconds
  bool key = false;
  std::int64_t position = -1;  // byte offset of its data in the file, -1 when unknown
  double decode_time = 0;      // decoding time in seconds (the presentation time when unknown)
};

// What a movie file holds, read back with FFmpeg.
class MediaProbe {
 public:
  // The length is what the file states; see readable_duration() for a file cut short.
  static Result<MediaInfo> probe(const std::filesystem::path& file);
  // How far the file's whole packets go: the length of what a file cut short still holds.
  static Result<double> readable_duration(const std::filesystem::path& file);
  // Whether the file opens as a movie with at least one whole picture, so that it can be exported
  // or joined.
  static Status has_picture(const std::filesystem::path& file);
  // Up to the cut, for a file cut short.
  static Result<std::vector<PacketInfo>> packets(const std::filesystem::path& file);
};

}  // namespace platform::media
