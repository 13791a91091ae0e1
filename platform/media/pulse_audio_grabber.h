#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/audio_device.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"
#include "platform/media/pulse_record_stream.h"
#include "platform/media/threaded_capture_source.h"

namespace platform::media {

// Records a PulseAudio source in blocks of 20 ms, handed on end to end: the samples are stamped by
// counting them on the capture clock, from as early as their arrivals allow (`MicrophoneClock`),
// so that sound has neither gaps nor overlaps and sits with the pictures grabbed as it sounded.
class PulseAudioGrabber final : public ThreadedCaptureSource {
 public:
  using Clock = std::function<std::int64_t()>;

  // `server` empty means the default server.
  static Result<std::unique_ptr<PulseAudioGrabber>> open(const AudioDevice& device,
                                                         const std::string& server, Clock clock);

 private:
  struct Token {};

 public:
  PulseAudioGrabber(Token, std::unique_ptr<PulseRecordStream> stream, AudioFormat format,
                    Clock clock);
  ~PulseAudioGrabber() override;

  MediaType type() const override { return MediaType::audio; }
  std::optional<AudioFormat> audio_format() const override { return format_; }

 private:
  void run(SampleSink& sink) override;
  FramePtr make_block(AVBufferPool* pool) const;

  std::unique_ptr<PulseRecordStream> stream_;
  AudioFormat format_;
  Clock clock_;
};

}  // namespace platform::media
