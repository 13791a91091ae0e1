#pragma once

#include "platform/media/media_result.h"

struct AVDeviceInfoList;
struct AVDictionary;
struct AVInputFormat;

namespace platform::media {

// FFmpeg's capture devices (the X11 grab, PulseAudio, video4linux2) live in libavdevice, which
// brings its filter library and some sixty more shared objects with it: megabytes of memory and a
// slower launch for an application that mostly waits in the tray. It is loaded, and its devices
// registered with libavformat, the first time a device is opened or listed, and stays loaded.
class DeviceLibrary {
 public:
  // The loaded library, or why it could not be loaded. From any thread.
  static Result<const DeviceLibrary*> load();
  // The file loaded: the one the media layer was built against.
  static const char* soname();

  // avdevice_list_input_sources and avdevice_free_list_devices.
  int list_input_sources(const AVInputFormat* format, AVDeviceInfoList** list) const;
  void free_device_list(AVDeviceInfoList** list) const;

 private:
  int (*list_input_sources_)(const AVInputFormat*, const char*, AVDictionary*,
                             AVDeviceInfoList**) = nullptr;
  void (*free_list_devices_)(AVDeviceInfoList**) = nullptr;
};

}  // namespace platform::media
