#pragma once

namespace platform::media {

// FFmpeg's own messages: errors go to the system log, chatter nowhere. Safe to call often.
void route_ffmpeg_log();

}  // namespace platform::media
