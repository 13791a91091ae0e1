#include "platform/media/v4l2_devices.h"

#include <memory>

#include "platform/media/ffmpeg_log.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace platform::media {

namespace {
struct DeviceListFreer {
  void operator()(AVDeviceInfoList* list) const { avdevice_free_list_devices(&list); }
};
}  // namespace

Result<std::vector<VideoDevice>> V4l2Devices::list() {
  route_ffmpeg_log();
  static const bool registered = (avdevice_register_all(), true);
  (void)registered;
  const AVInputFormat* format = av_find_input_format("video4linux2");
  if (!format) return Result<std::vector<VideoDevice>>::success({});
  AVDeviceInfoList* raw = nullptr;
  const int ret = avdevice_list_input_sources(format, nullptr, nullptr, &raw);
  std::unique_ptr<AVDeviceInfoList, DeviceListFreer> list(raw);
  std::vector<VideoDevice> devices;
  // No device at all is an empty list, not a failure.
  for (int i = 0; ret >= 0 && list && i < list->nb_devices; ++i) {
    const AVDeviceInfo& info = *list->devices[i];
    if (!info.device_name) continue;
    devices.push_back(
        {info.device_name, info.device_description ? info.device_description : info.device_name});
  }
  return Result<std::vector<VideoDevice>>::success(std::move(devices));
}

}  // namespace platform::media
