#include "platform/media/device_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
}

using platform::media::DeviceLibrary;

namespace {

bool device_library_is_loaded() {
  void* handle = ::dlopen(DeviceLibrary::soname(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

}  // namespace

// Checked in a process of its own (the threadsafe death-test style runs the test afresh), where
// no other test can have opened a device first.
TEST(DeviceLibraryTest, IsLoadedWhenADeviceIsFirstNeededAndRegistersTheDevices) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool loaded_at_start = device_library_is_loaded();
        const auto library = DeviceLibrary::load();
        const bool loaded = device_library_is_loaded();
        const bool devices = av_find_input_format("x11grab") && av_find_input_format("pulse") &&
                             av_find_input_format("video4linux2");
        std::fprintf(stderr, "at start %d, load: %s, loaded %d, devices %d\n", loaded_at_start,
                     library ? "ok" : library.error.c_str(), loaded, devices);
        std::exit(!loaded_at_start && library && loaded && devices ? 0 : 1);
      },
      testing::ExitedWithCode(0), "at start 0, load: ok, loaded 1, devices 1");
}
