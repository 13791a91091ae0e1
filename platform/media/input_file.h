#pragma once

#include <filesystem>

#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"

namespace platform::media {

// Opens a media file for reading, with its streams probed.
Result<InputFormatPtr> open_input_file(const std::filesystem::path& file);

}  // namespace platform::media
