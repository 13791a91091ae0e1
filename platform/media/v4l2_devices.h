#pragma once

#include <vector>

#include "platform/media/audio_device.h"
#include "platform/media/media_result.h"

namespace platform::media {

// Lists the cameras (Video4Linux capture devices) through FFmpeg's video4linux2 device.
class V4l2Devices {
 public:
  static Result<std::vector<VideoDevice>> list();
};

}  // namespace platform::media
