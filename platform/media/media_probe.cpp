#include "platform/media/media_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/input_file.h"

namespace platform::media {

namespace {

// A top-level box of an MP4 or QuickTime file: its size (with its header) and type.
struct Box {
  std::uint64_t size = 0;
  std::string type;
};

// The box at `offset`; a size of 0 (the box runs to the end) is given as the rest of the file.
std::optional<Box> box_at(std::ifstream& in, std::uint64_t offset, std::uint64_t file_size) {
  unsigned char header[16] = {};
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(reinterpret_cast<char*>(header), 8)) return std::nullopt;
  Box box;
  box.size = (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
  box.type.assign(reinterpret_cast<char*>(header) + 4, 4);
  if (box.size == 1) {
    if (!in.read(reinterpret_cast<char*>(header) + 8, 8)) return std::nullopt;
    box.size = 0;
    for (int i = 8; i < 16; ++i)
      box.size = (box.size << 8) | header[i];
  } else if (box.size == 0 && file_size > offset) {
    box.size = file_size - offset;
  }
  if (box.size < 8) return std::nullopt;
  return box;
}

struct Layout {
  bool index_before_media = false;
  bool complete = false;
};

// Whether the "moov" box comes before the "mdat" box among the file's top-level boxes, and whether
// those boxes end exactly where the file ends (a file cut short has a box, above all its media,
// that reaches past its end).
Layout layout_of(const std::filesystem::path& file) {
  Layout layout;
  std::error_code error;
  const std::uint64_t file_size = std::filesystem::file_size(file, error);
  if (error) return layout;
  std::ifstream in(file, std::ios::binary);
  std::uint64_t offset = 0;
  bool media_seen = false;
  while (offset < file_size) {
    auto box = box_at(in, offset, file_size);
    if (!box) return layout;
    if (box->type == "moov" && !media_seen) layout.index_before_media = true;
    if (box->type == "mdat") media_seen = true;
    offset += box->size;
  }
  layout.complete = offset == file_size;
  return layout;
}

}  // namespace

bool MediaInfo::lasts(double seconds) const {
  const double frame = video && video->frame_rate > 0 ? 1.0 / video->frame_rate : 1.0 / 30;
  // AAC works in frames of 1024 samples, so the sound may end up to one such frame later.
  const double tolerance = frame + 0.025;
  return std::abs(seconds - duration) <= tolerance;
}

Result<MediaInfo> MediaProbe::probe(const std::filesystem::path& file) {
  route_ffmpeg_log();
  auto input = open_input_file(file);
  if (!input) return Result<MediaInfo>::failure(input.error);
  const AVFormatContext& format = **input;
  MediaInfo info;
  if (format.duration != AV_NOPTS_VALUE) info.duration = format.duration / double(AV_TIME_BASE);
  // Sound before time zero (the encoder's priming, which a fragmented file shows) is not heard.
  if (format.start_time != AV_NOPTS_VALUE && format.start_time < 0) {
    info.duration += format.start_time / double(AV_TIME_BASE);
  }
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& stream = *format.streams[i];
    const AVCodecParameters& p = *stream.codecpar;
    if (p.codec_type == AVMEDIA_TYPE_VIDEO && !info.video) {
      info.video = VideoTrackInfo{avcodec_get_name(p.codec_id), p.width, p.height,
                                  stream.avg_frame_rate.den ? av_q2d(stream.avg_frame_rate) : 0};
    } else if (p.codec_type == AVMEDIA_TYPE_AUDIO && !info.audio) {
      info.audio =
          AudioTrackInfo{avcodec_get_name(p.codec_id), p.sample_rate, p.ch_layout.nb_channels};
    }
  }
  const Layout layout = layout_of(file);
  info.index_before_media = layout.index_before_media;
  info.complete = layout.complete;
  return Result<MediaInfo>::success(info);
}

Result<double> MediaProbe::readable_duration(const std::filesystem::path& file) {
  auto whole = packets(file);
  if (!whole) return Result<double>::failure(whole.error);
  double end = 0;
  for (const PacketInfo& packet : *whole)
    end = std::max(end, packet.time + packet.duration);
  return Result<double>::success(end);
}

Status MediaProbe::has_picture(const std::filesystem::path& file) {
  route_ffmpeg_log();
  auto input = open_input_file(file);
  if (!input) return Status::failure(input.error);
  const int video = av_find_best_stream(input->get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return Status::failure(file.string() + " holds no picture");
  // A file cut inside its first fragment has its tracks but not one whole picture.
  PacketPtr packet = make_packet();
  if (!packet) return Status::failure("Out of memory");
  while (read_whole_packet(**input, *packet) >= 0) {
    const bool picture = packet->stream_index == video;
    av_packet_unref(packet.get());
    if (picture) return Status::success();
  }
  return Status::failure(file.string() + " holds no whole picture");
}

Result<std::vector<PacketInfo>> MediaProbe::packets(const std::filesystem::path& file) {
  route_ffmpeg_log();
  auto input = open_input_file(file);
  if (!input) return Result<std::vector<PacketInfo>>::failure(input.error);
  std::vector<PacketInfo> result;
  PacketPtr packet = make_packet();
  while (read_whole_packet(**input, *packet) >= 0) {
    const AVStream& stream = *(*input)->streams[packet->stream_index];
    const auto kind = stream.codecpar->codec_type;
    if (kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO) {
      const double base = av_q2d(stream.time_base);
      const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      result.push_back({kind == AVMEDIA_TYPE_VIDEO ? MediaType::video : MediaType::audio,
                        pts * base, packet->duration * base, (packet->flags & AV_PKT_FLAG_KEY) != 0,
                        packet->pos, (packet->dts != AV_NOPTS_VALUE ? packet->dts : pts) * base});
    }
    av_packet_unref(packet.get());
  }
  return Result<std::vector<PacketInfo>>::success(std::move(result));
}

}  // namespace platform::media
