#pragma once

#include <filesystem>

#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"

namespace platform::media {

// Opens a media file for reading, with its streams probed.
Result<InputFormatPtr> open_input_file(const std::filesystem::path& file);

// av_read_frame() for a file that may have been cut short (a recording whose process died): the
// packet the cut lies in, and everything after it, reads as the end of the file (AVERROR_EOF).
int read_whole_packet(AVFormatContext& input, AVPacket& packet);

}  // namespace platform::media
