/*
 * Starts a PipeWire thread loop, connects to the daemon and publishes an output video stream with
 * one fixed format, BGRx 320x240 at 30/1, and a high session priority. No process handler is ever
 * installed, so it never fills a buffer. The destructor stops the loop's thread before freeing
 * stream, core, context and loop in that order.
 */
#include "tests/support/screen_cast_backend/idle_camera.h"

#include <cstdint>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

namespace quorbly::test_support {

IdleCamera::IdleCamera() {
  pw_init(nullptr, nullptr);
}

IdleCamera::~IdleCamera() {
  if (loop_) pw_thread_loop_stop(loop_);
  if (stream_) pw_stream_destroy(stream_);
  if (core_) pw_core_disconnect(core_);
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
}

bool IdleCamera::start() {
  loop_ = pw_thread_loop_new("idle-camera", nullptr);
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  // A failure here returns false with whatever was made still held in the members, for the
  // destructor to free.
  if (!context_ || pw_thread_loop_start(loop_) < 0) return false;
  // The loop thread is already running, so the stream is built and connected under its lock.
  pw_thread_loop_lock(loop_);
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_) {
    stream_ = pw_stream_new(
        core_, "idle-camera",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                          PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_PRIORITY_SESSION, "5000", nullptr));
  }
  if (stream_) {
    std::uint8_t buffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle size{320, 240};
    spa_fraction rate{30, 1};
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
    pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER), params, 1);
  }
  pw_thread_loop_unlock(loop_);
  return stream_ != nullptr;
}

}  // namespace quorbly::test_support
