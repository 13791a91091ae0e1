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

}  // namespace platform::media
