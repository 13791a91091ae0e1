#pragma once

#include <string>
#include <string_view>

namespace platform::media {

// "what: FFmpeg's description of the code", for failure texts.
std::string ffmpeg_error_text(std::string_view what, int code);

}  // namespace platform::media
