#pragma once

#include <cstdint>
#include <string>

#include "platform/media/encoder_settings.h"

namespace platform::media {

struct ExportOptions {
  int max_width = encoder_settings::kExportMaxWidth;
  int max_height = encoder_settings::kExportMaxHeight;
  int threads = 0;  // 0 lets the codecs choose
  std::string preset = encoder_settings::kExportPreset;
  int crf = encoder_settings::kExportCrf;
  std::int64_t max_bit_rate = encoder_settings::kExportMaxBitsPerSecond;  // bits per second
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
