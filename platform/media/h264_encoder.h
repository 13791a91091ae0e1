#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/encoder_settings.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"
#include "platform/media/packet_sink.h"

namespace platform::media {

// What the H.264 encoder is asked for.
struct H264Options {
  int width = 0;   // evened down
  int height = 0;  // evened down
  AVRational time_base{1, encoder_settings::kFrameRate};
  AVRational frame_rate{encoder_settings::kFrameRate, 1};
  std::int64_t bit_rate = 0;  // average and VBV cap, bits per second; 0 uses `crf`
  int crf = 23;
  std::int64_t max_rate = 0;  // VBV cap in constant-quality mode; 0 for none
  int max_key_frame_interval = 250;
  std::string preset = encoder_settings::kRecordingPreset;
  std::string tune;     // empty for none
  int threads = 0;      // 0 lets the encoder choose
  int look_ahead = -1;  // pictures the rate control looks ahead; -1 takes the preset's
  bool global_header = false;
};

// libx264 with the picture conversion in front of it: any picture in, H.264 packets out.
class H264Encoder {
 public:
  static Result<std::unique_ptr<H264Encoder>> open(const H264Options& options);

 private:
  struct Token {};

 public:
  explicit H264Encoder(Token) { ++open_encoders_; }
  ~H264Encoder() { --open_encoders_; }
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // How many encoders are open in the process: each holds tens of MB at 1080p.
  static int open_encoders() { return open_encoders_; }

  // Converts (size and pixel format) and encodes one picture with the given presentation time in
  // the time base; every packet that comes out goes to `sink`. `key_frame` makes it an IDR
  // picture, which decodes without any picture before it.
  Status encode(const AVFrame& picture, std::int64_t pts, const PacketSink& sink,
                bool key_frame = false);
  // Drains the encoder at the end of the stream.
  Status flush(const PacketSink& sink);

  const AVCodecContext& context() const { return *context_; }
  // The last picture encoded, as the encoder took it (I420 at its size): valid until the next
  // encode().
  const AVFrame& last_picture() const { return *converted_; }

 private:
  // Into `converted_`, at the encoder's size and pixel format.
  Status convert(const AVFrame& picture);

  static inline std::atomic<int> open_encoders_{0};

  CodecContextPtr context_;
  ScaleContextPtr scaler_;
  FramePtr converted_;
  FramePtr screen_planes_;  // a screen picture at its own size, before it is scaled
  PacketPtr packet_;
};

}  // namespace platform::media
