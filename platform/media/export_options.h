#pragma once

#include <cstdint>
#include <string>

namespace platform::media {

struct ExportOptions {
  int max_width = 1280;
  int max_height = 720;
  int threads = 0;  // 0 lets the codecs choose
  std::string preset = "veryfast";
  int crf = 23;
  std::int64_t max_bit_rate = 5'000'000;  // bits per second, so a chunk stays quick to upload
  // Exports run beside a capture, which must not drop pictures: the export's threads run at a
  // lower priority (nice 10) and take what the capture leaves.
  bool yields_to_capture = true;
};

struct FittedSize {
  int width = 0;
  int height = 0;
  bool operator==(const FittedSize&) const = default;
};

}  // namespace platform::media
