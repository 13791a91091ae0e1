#include "platform/media/pulse_audio_grabber.h"

#include <chrono>
#include <cstring>

#include "platform/media/microphone_clock.h"

namespace platform::media {

namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlockSamples = kSampleRate / 50;  // 20 ms
constexpr int kFrameBytes = kChannels * 2;       // of 16-bit samples
constexpr int kBlockBytes = kBlockSamples * kFrameBytes;
// How long the server may take to answer when the microphone is opened.
constexpr auto kOpenTimeout = std::chrono::seconds(5);
// The longest wait for sound before the thread looks whether it should stop.
constexpr auto kReadWait = std::chrono::milliseconds(50);

}  // namespace

Result<std::unique_ptr<PulseAudioGrabber>> PulseAudioGrabber::open(const AudioDevice& device,
                                                                   const std::string& server,
                                                                   Clock clock) {
  using Failure = Result<std::unique_ptr<PulseAudioGrabber>>;
  auto stream = PulseRecordStream::open(
      device.unique_id, server, {kSampleRate, kChannels, static_cast<std::uint32_t>(kBlockBytes)},
      kOpenTimeout);
  if (!stream) return Failure::failure("Cannot open the microphone: " + stream.error);
  return Failure::success(std::make_unique<PulseAudioGrabber>(
      Token{}, std::move(*stream), AudioFormat{AV_SAMPLE_FMT_S16, kSampleRate, kChannels},
      std::move(clock)));
}

PulseAudioGrabber::PulseAudioGrabber(Token, std::unique_ptr<PulseRecordStream> stream,
                                     AudioFormat format, Clock clock)
    : stream_(std::move(stream)), format_(format), clock_(std::move(clock)) {}

PulseAudioGrabber::~PulseAudioGrabber() {
  stop();
}

void PulseAudioGrabber::run(SampleSink& sink) {
  BufferPoolPtr pool(av_buffer_pool_init(kBlockBytes, nullptr));
  FramePtr block;
  std::size_t filled = 0;
  MicrophoneClock placement(format_.sample_rate);
  // Counts every sample read, skipped ones too.
  std::int64_t samples_before = 0;
  while (!stopping()) {
    if (!block) block = make_block(pool.get());
    if (!block) {
      sink.source_failed(MediaType::audio, "Recording sound failed: out of memory");
      return;
    }
    const auto read = stream_->fill({block->data[0], kBlockBytes}, filled, kReadWait);
    if (!read) {
      if (!stopping())
        sink.source_failed(MediaType::audio, "Recording sound failed: " + read.error);
      return;
    }
    filled = *read;
    // Everything that has arrived, in this block and still unread, was recorded by now: looked at
    // on every read, as the server's pieces seldom end where a block does.
    const auto arrived =
        static_cast<std::int64_t>((filled + stream_->unread_bytes()) / kFrameBytes);
    if (arrived > 0) placement.arrived(clock_(), samples_before + arrived);
    if (filled < kBlockBytes) continue;

    if (const auto skip = placement.take_skip(kBlockSamples); skip > 0) {
      std::memmove(block->data[0], block->data[0] + skip * kFrameBytes,
                   (kBlockSamples - skip) * kFrameBytes);
      filled = static_cast<std::size_t>((kBlockSamples - skip) * kFrameBytes);
      samples_before += skip;
      continue;
    }
    filled = 0;
    const std::int64_t time = placement.hand_on(samples_before, kBlockSamples);
    samples_before += kBlockSamples;
    sink.push_audio({std::move(block), time});
  }
}

// An empty block of 20 ms in a buffer of `pool` (null when memory ran out).
FramePtr PulseAudioGrabber::make_block(AVBufferPool* pool) const {
  FramePtr samples = pool ? make_frame() : nullptr;
  if (!samples) return nullptr;
  samples->buf[0] = av_buffer_pool_get(pool);
  if (!samples->buf[0]) return nullptr;
  samples->format = format_.sample_format;
  samples->sample_rate = format_.sample_rate;
  av_channel_layout_default(&samples->ch_layout, format_.channels);
  samples->nb_samples = kBlockSamples;
  samples->data[0] = samples->buf[0]->data;
  samples->linesize[0] = kBlockBytes;
  samples->extended_data = samples->data;
  return samples;
}

}  // namespace platform::media
