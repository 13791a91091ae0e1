/*
 * Joins a caller's phrase and FFmpeg's description of an error code into one failure text.
 */
#include "platform/media/ffmpeg_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace platform::media {

std::string ffmpeg_error_text(std::string_view what, int code) {
  char description[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, description, sizeof description);
  std::string text(what);
  text += ": ";
  text += description;
  return text;
}

}  // namespace platform::media
