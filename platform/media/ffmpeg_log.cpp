/*
 * Sends FFmpeg's log to the system log, set up once per process: the level is set to errors, and
 * the callback skips less severe messages, formats each line with FFmpeg's prefix and trims
 * trailing line breaks.
 */
#include "platform/media/ffmpeg_log.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/core/log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace platform::media {

namespace {

void to_system_log(void* context, int level, const char* format, va_list arguments) {
  // Higher levels are less severe in FFmpeg, so warnings and chatter stop here.
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int print_prefix = 1;
  if (av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix) <
      0) {
    return;
  }
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  // Lines left empty after trimming are not logged.
  if (!text.empty()) platform::core::system_log("FFmpeg: " + text);
}

}  // namespace

void route_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(to_system_log);
  });
}

}  // namespace platform::media
