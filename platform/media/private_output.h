#pragma once

#include <filesystem>

#include "platform/media/media_result.h"

struct AVIOContext;

namespace platform::media {

// Opens `file` for FFmpeg to write, as a file only its user may read (mode 0600): every movie we
// write holds what the user recorded.
Status open_private_output(AVIOContext** output, const std::filesystem::path& file);

}  // namespace platform::media
