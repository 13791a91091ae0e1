/*
 * Loads libavdevice at run time with dlopen, looks up the three functions the media layer needs
 * with dlsym and registers the library's devices with libavformat. The outcome, success or
 * failure, is computed once inside load(), so each later call returns that same result. The list
 * and free calls then go through the stored function pointers.
 */
#include "platform/media/device_library.h"

#include <dlfcn.h>

#include <string>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavdevice/version_major.h>
}

namespace platform::media {

namespace {

// The library the headers were built against: its soname carries the major version.
#define QUORBLY_AVDEVICE_TEXT(x) #x
// The two-level macro expands LIBAVDEVICE_VERSION_MAJOR before stringizing it, so the soname ends
// in the version number and not in the macro's name.
#define QUORBLY_AVDEVICE_SONAME(major) "libavdevice.so." QUORBLY_AVDEVICE_TEXT(major)
constexpr const char* kSoname = QUORBLY_AVDEVICE_SONAME(LIBAVDEVICE_VERSION_MAJOR);

std::string load_error(const char* what) {
  const char* why = ::dlerror();
  return std::string("The capture devices (") + kSoname + ") cannot be used: " + what +
         (why ? std::string(": ") + why : std::string());
}

template <class Function>
Function* function_in(void* handle, const char* name) {
  return reinterpret_cast<Function*>(::dlsym(handle, name));
}

}  // namespace

Result<const DeviceLibrary*> DeviceLibrary::load() {
  // A function-local static is initialised once, safely across threads, on the first call; a
  // failure is kept too, so a missing library is never tried again.
  static const Result<const DeviceLibrary*> loaded = []() -> Result<const DeviceLibrary*> {
    using Failure = Result<const DeviceLibrary*>;
    static DeviceLibrary library;
    // Never closed: libavformat keeps pointers to the devices registered with it.
    void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Failure::failure(load_error("it could not be loaded"));
    auto* register_all =
        function_in<decltype(avdevice_register_all)>(handle, "avdevice_register_all");
    library.list_input_sources_ =
        function_in<decltype(avdevice_list_input_sources)>(handle, "avdevice_list_input_sources");
    library.free_list_devices_ =
        function_in<decltype(avdevice_free_list_devices)>(handle, "avdevice_free_list_devices");
    if (!register_all || !library.list_input_sources_ || !library.free_list_devices_)
      return Failure::failure(load_error("a function is missing"));
    // Registration happens only after every lookup has succeeded.
    register_all();
    return Failure::success(&library);
  }();
  return loaded;
}

const char* DeviceLibrary::soname() {
  return kSoname;
}

int DeviceLibrary::list_input_sources(const AVInputFormat* format, AVDeviceInfoList** list) const {
  return list_input_sources_(format, nullptr, nullptr, list);
}

void DeviceLibrary::free_device_list(AVDeviceInfoList** list) const {
  free_list_devices_(list);
}

}  // namespace platform::media
