/*
 * Loads the device library, asks FFmpeg's video4linux2 input for its sources, and turns each named
 * one into a VideoDevice, using the name where there is no description.
 */
#include "platform/media/v4l2_devices.h"

#include <memory>

#include "platform/media/device_library.h"
#include "platform/media/ffmpeg_log.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace platform::media {

namespace {
struct DeviceListFreer {
  const DeviceLibrary* library;
  void operator()(AVDeviceInfoList* list) const { library->free_device_list(&list); }
};
}  // namespace

Result<std::vector<VideoDevice>> V4l2Devices::list() {
  route_ffmpeg_log();
  auto loaded = DeviceLibrary::load();
  if (!loaded) return Result<std::vector<VideoDevice>>::failure(loaded.error);
  const DeviceLibrary& library = **loaded;
  const AVInputFormat* format = av_find_input_format("video4linux2");
  // Without the video4linux2 input in this FFmpeg there are no cameras to list, which is not a
  // failure.
  if (!format) return Result<std::vector<VideoDevice>>::success({});
  AVDeviceInfoList* raw = nullptr;
  const int ret = library.list_input_sources(format, &raw);
  // Owned from here, so the library frees the list on every return path.
  std::unique_ptr<AVDeviceInfoList, DeviceListFreer> list(raw, DeviceListFreer{&library});
  std::vector<VideoDevice> devices;
  // No device at all is an empty list, not a failure.
  for (int i = 0; ret >= 0 && list && i < list->nb_devices; ++i) {
    const AVDeviceInfo& info = *list->devices[i];
    // An entry without a name is skipped, whatever its description.
    if (!info.device_name) continue;
    devices.push_back(
        {info.device_name, info.device_description ? info.device_description : info.device_name});
  }
  return Result<std::vector<VideoDevice>>::success(std::move(devices));
}

}  // namespace platform::media
