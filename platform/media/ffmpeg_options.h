#pragma once

extern "C" {
#include <libavutil/dict.h>
}

namespace platform::media {

// Options for an FFmpeg open call. FFmpeg takes the dictionary by address, consumes what it knows
// and may replace it; whatever is left stays owned here and is freed once.
class FfmpegOptions {
 public:
  FfmpegOptions() = default;
  void set(const char* key, const char* value) { av_dict_set(&dictionary_, key, value, 0); }
  void set(const char* key, long long value) { av_dict_set_int(&dictionary_, key, value, 0); }
  AVDictionary** address() { return &dictionary_; }
  FfmpegOptions(const FfmpegOptions&) = delete;
  FfmpegOptions& operator=(const FfmpegOptions&) = delete;
  ~FfmpegOptions() { av_dict_free(&dictionary_); }

 private:
  AVDictionary* dictionary_ = nullptr;
};

}  // namespace platform::media
