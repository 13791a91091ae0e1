#include "platform/media/input_file.h"

#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_log.h"

namespace platform::media {

Result<InputFormatPtr> open_input_file(const std::filesystem::path& file) {
  route_ffmpeg_log();
  AVFormatContext* raw = nullptr;
  int ret = avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
  InputFormatPtr input(raw);
  if (ret >= 0) ret = avformat_find_stream_info(input.get(), nullptr);
  if (ret < 0) {
    return Result<InputFormatPtr>::failure(ffmpeg_error_text("Cannot read " + file.string(), ret));
  }
  return Result<InputFormatPtr>::success(std::move(input));
}

int read_whole_packet(AVFormatContext& input, AVPacket& packet) {
  const int ret = av_read_frame(&input, &packet);
  // A packet partly past the end is marked corrupt; one wholly past it cannot be read at all.
  if (ret == AVERROR_INVALIDDATA) return AVERROR_EOF;
  if (ret >= 0 && (packet.flags & AV_PKT_FLAG_CORRUPT)) {
    av_packet_unref(&packet);
    return AVERROR_EOF;
  }
  return ret;
}

}  // namespace platform::media
