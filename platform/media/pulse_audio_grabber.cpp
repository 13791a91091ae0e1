#include "platform/media/pulse_audio_grabber.h"

#include "platform/media/device_library.h"
#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/ffmpeg_options.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::media {

namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlockBytes = kSampleRate / 50 * kChannels * 2;  // 20 ms of 16-bit samples

}  // namespace

Result<std::unique_ptr<PulseAudioGrabber>> PulseAudioGrabber::open(const AudioDevice& device,
                                                                   const std::string& server,
                                                                   Clock clock) {
  route_ffmpeg_log();
  using Failure = Result<std::unique_ptr<PulseAudioGrabber>>;
  if (auto devices = DeviceLibrary::load(); !devices) return Failure::failure(devices.error);
  const AVInputFormat* format = av_find_input_format("pulse");
  if (!format) return Failure::failure("Sound recording (pulse) is not available");

  FfmpegOptions options;
  options.set("sample_rate", static_cast<long long>(kSampleRate));
  options.set("channels", static_cast<long long>(kChannels));
  options.set("fragment_size", static_cast<long long>(kBlockBytes));
  if (!server.empty()) options.set("server", server.c_str());
  AVFormatContext* raw = nullptr;
  int ret = avformat_open_input(&raw, device.unique_id.c_str(), format, options.address());
  InputFormatPtr input(raw);
  if (ret < 0) {
    return Failure::failure(ffmpeg_error_text("Cannot open the microphone", ret));
  }
  if (input->nb_streams < 1 || input->streams[0]->codecpar->codec_id != AV_CODEC_ID_PCM_S16LE) {
    return Failure::failure("The microphone gives no usable sound");
  }
  const AVCodecParameters& parameters = *input->streams[0]->codecpar;
  AudioFormat audio{AV_SAMPLE_FMT_S16, parameters.sample_rate, parameters.ch_layout.nb_channels};
  if (audio.sample_rate <= 0 || audio.channels <= 0) {
    return Failure::failure("The microphone gives no usable sound");
  }
  return Failure::success(
      std::make_unique<PulseAudioGrabber>(Token{}, std::move(input), audio, std::move(clock)));
}

PulseAudioGrabber::PulseAudioGrabber(Token, InputFormatPtr device, AudioFormat format, Clock clock)
    : device_(std::move(device)), format_(format), clock_(std::move(clock)) {
  device_->interrupt_callback = interrupt_callback();
}

PulseAudioGrabber::~PulseAudioGrabber() {
  stop();
}

void PulseAudioGrabber::run(SampleSink& sink) {
  PacketPtr packet = make_packet();
  const int bytes_per_sample = format_.channels * 2;
  std::int64_t origin_us = 0;
  std::int64_t samples_before = 0;
  bool started = false;
  while (!stopping()) {
    const int ret = av_read_frame(device_.get(), packet.get());
    if (stopping()) break;
    if (ret == AVERROR(EAGAIN)) continue;
    if (ret < 0 || av_packet_make_refcounted(packet.get()) < 0) {
      sink.source_failed(MediaType::audio, ffmpeg_error_text("Recording sound failed", ret));
      return;
    }
    const int count = packet->size / bytes_per_sample;
    if (count <= 0) {
      av_packet_unref(packet.get());
      continue;
    }
    const std::int64_t now = clock_();
    auto end_of = [&](std::int64_t samples) {
      return origin_us + samples * 1000000 / format_.sample_rate;
    };
    if (!started) {
      origin_us = now;
      started = true;
    }
    // Sound cannot end after it arrived: a block that would was recorded earlier than counted
    // (a backlog at the start), so the count moves back.
    if (const std::int64_t late = end_of(samples_before + count) - now; late > 0) {
      origin_us -= late;
    }

    FramePtr samples = make_frame();
    if (!samples) break;
    samples->format = format_.sample_format;
    samples->sample_rate = format_.sample_rate;
    av_channel_layout_default(&samples->ch_layout, format_.channels);
    samples->nb_samples = count;
    samples->buf[0] = av_buffer_ref(packet->buf);
    samples->data[0] = packet->data;
    samples->linesize[0] = count * bytes_per_sample;
    samples->extended_data = samples->data;
    av_packet_unref(packet.get());
    if (!samples->buf[0]) break;
    const std::int64_t time = end_of(samples_before);
    samples_before += count;
    sink.push_audio({std::move(samples), time});
  }
}

}  // namespace platform::media
