#include "platform/media/private_output.h"

extern "C" {
#include <libavformat/avio.h>
}

#include "platform/core/private_files.h"
#include "platform/media/ffmpeg_error.h"

namespace platform::media {

Status open_private_output(AVIOContext** output, const std::filesystem::path& file) {
  // Made private before FFmpeg opens it, which then only truncates it.
  if (std::string error = core::create_private_file(file); !error.empty()) {
    return Status::failure(error);
  }
  if (int ret = avio_open(output, file.c_str(), AVIO_FLAG_WRITE); ret < 0) {
    return Status::failure(ffmpeg_error_text("Cannot create " + file.string(), ret));
  }
  return Status::success();
}

}  // namespace platform::media
