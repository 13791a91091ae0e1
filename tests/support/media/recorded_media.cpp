/*
 * Reads back media files for tests through FFmpeg. open_stream opens a file's best stream of one
 * type and readies a decoder for it, decode_all pushes that stream's packets through the decoder
 * and hands each frame to a callback, and picture and pictures turn the chosen frames into packed
 * RGB through rgb_of. sound works differently: it takes samples already decoded by HeardSound and
 * reduces them to a duration, an RMS level and the strongest whole frequency. colors_near and
 * RgbPicture::color_at let tests compare pixels within a tolerance.
 */
#include "tests/support/media/recorded_media.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>

#include "platform/media/ffmpeg_handles.h"
#include "tests/support/media/heard_sound.h"

namespace quorbly::test_support {

using namespace platform::media;

namespace {

// The decoder reads packets from `input`, and `index` picks which of the input's streams it
// decodes; it stays -1 until a stream is found.
struct OpenStream {
  InputFormatPtr input;
  CodecContextPtr decoder;
  int index = -1;
};

// Fails with a message at the first FFmpeg step that errors: opening the file, reading stream
// info, finding a stream of `type` with a decoder, or opening that decoder.
Result<OpenStream> open_stream(const std::filesystem::path& file, AVMediaType type) {
  OpenStream open;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
    return Result<OpenStream>::failure("cannot open " + file.string());
  }
  open.input.reset(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return Result<OpenStream>::failure("no info");
  const AVCodec* codec = nullptr;
  open.index = av_find_best_stream(raw, type, -1, -1, &codec, 0);
  if (open.index < 0 || !codec) return Result<OpenStream>::failure("no such stream");
  open.decoder.reset(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(open.decoder.get(), raw->streams[open.index]->codecpar);
  // Gives the decoder the stream's time base, so the timestamps on the packets it receives are
  // read in the stream's own units.
  open.decoder->pkt_timebase = raw->streams[open.index]->time_base;
  if (avcodec_open2(open.decoder.get(), codec, nullptr) < 0) {
    return Result<OpenStream>::failure("cannot decode");
  }
  return Result<OpenStream>::success(std::move(open));
}

// Decodes the stream, giving every frame to `use` until it returns false.
template <class Use>
void decode_all(OpenStream& open, Use use) {
  // One packet and one frame are reused for the whole file and unreferenced after each use.
  PacketPtr packet = make_packet();
  FramePtr frame = make_frame();
  bool go_on = true;
  auto receive = [&] {
    // Drains every frame the decoder has ready; once `use` returns false, go_on also ends the read
    // loop below.
    while (go_on && avcodec_receive_frame(open.decoder.get(), frame.get()) >= 0) {
      go_on = use(*frame);
      av_frame_unref(frame.get());
    }
  };
  while (go_on && av_read_frame(open.input.get(), packet.get()) >= 0) {
    // Packets of other streams are read and dropped without being decoded.
    if (packet->stream_index == open.index) avcodec_send_packet(open.decoder.get(), packet.get());
    av_packet_unref(packet.get());
    receive();
  }
  // A null packet puts the decoder into draining mode, so the final receive collects the frames it
  // still holds.
  avcodec_send_packet(open.decoder.get(), nullptr);
  receive();
}

}  // namespace

std::uint32_t RgbPicture::color_at(int x, int y) const {
  // Rows are packed with no padding. For example, x 2 and y 1 in a picture 4 wide give (1 * 4 + 2)
  // * 3 = byte 18.
  const size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

bool colors_near(std::uint32_t a, std::uint32_t b, int tolerance) {
  // Red, green and blue are compared one byte at a time, so 0x102040 and 0x122040 are near for any
  // tolerance of 2 or more.
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) >
        tolerance) {
      return false;
    }
  }
  return true;
}

Result<SoundReport> RecordedMedia::sound(const std::filesystem::path& file) {
  // As the readers of movies hear it: from time zero, without priming, to the stated end.
  auto heard = HeardSound::of({file});
  if (!heard) return Result<SoundReport>::failure(heard.error);
  const std::vector<float>& samples = heard->samples;
  const int rate = heard->rate;
  SoundReport report;
  // No rate or no samples gives a success with every field 0, not a failure.
  if (rate <= 0 || samples.empty()) return Result<SoundReport>::success(report);
  report.seconds = static_cast<double>(samples.size()) / rate;
  double energy = 0;
  for (float value : samples)
    energy += static_cast<double>(value) * value;
  // Taken over every sample, so silence gives 0 and a full-scale sine gives about 0.707.
  report.rms = std::sqrt(energy / samples.size());
  // The strongest whole frequency from 50 Hz to 4 kHz over the middle quarter second, by the
  // Goertzel algorithm: the edges of a file may hold the encoder's fade-in.
  const size_t length = std::min<size_t>(samples.size(), rate / 4);
  // Centres the window. At 48000 Hz with 96000 samples, length is 12000 and begin is 42000; a file
  // shorter than a quarter second is used whole.
  const size_t begin = (samples.size() - length) / 2;
  double best = 0;
  // Tries every whole hertz. The strict > keeps the lower frequency on a tie and leaves frequency
  // at 0 when every power is 0.
  for (int hz = 50; hz <= 4000; ++hz) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < begin + length; ++i) {
      const double s0 = samples[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // The Goertzel power at `hz`, computed from the filter's last two states.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    if (power > best) {
      best = power;
      report.frequency = hz;
    }
  }
  return Result<SoundReport>::success(report);
}

namespace {

// Converts a frame of any pixel format to RGB24 at the same size. The stride of width * 3 gives
// the unpadded rows that color_at expects.
RgbPicture rgb_of(const AVFrame& frame) {
  RgbPicture picture{frame.width, frame.height, {}};
  picture.rgb.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  ScaleContextPtr scaler(sws_getContext(
      frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
      frame.height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
  uint8_t* planes[1] = {picture.rgb.data()};
  int strides[1] = {frame.width * 3};
  sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  return picture;
}

}  // namespace

// Frames are numbered in the order the decoder yields them. For a non-negative index, decoding
// stops at that frame; for -1, every frame is converted and the last one is kept. An index past
// the end gives "no such picture".
Result<RgbPicture> RecordedMedia::picture(const std::filesystem::path& file, int index) {
  auto open = open_stream(file, AVMEDIA_TYPE_VIDEO);
  if (!open) return Result<RgbPicture>::failure(open.error);
  std::optional<RgbPicture> chosen;
  int number = 0;
  decode_all(*open, [&](const AVFrame& frame) {
    if (index >= 0 && number++ != index) return true;
    chosen = rgb_of(frame);
    return index < 0;  // the last one is only known at the end
  });
  if (!chosen) return Result<RgbPicture>::failure("no such picture");
  return Result<RgbPicture>::success(std::move(*chosen));
}

// A video stream that yields no frames gives a successful empty vector.
Result<std::vector<RgbPicture>> RecordedMedia::pictures(const std::filesystem::path& file) {
  auto open = open_stream(file, AVMEDIA_TYPE_VIDEO);
  if (!open) return Result<std::vector<RgbPicture>>::failure(open.error);
  std::vector<RgbPicture> all;
  decode_all(*open, [&](const AVFrame& frame) {
    all.push_back(rgb_of(frame));
    return true;
  });
  return Result<std::vector<RgbPicture>>::success(std::move(all));
}

}  // namespace quorbly::test_support
