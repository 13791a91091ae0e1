/*
 * Joins movie parts into one MP4 by copying each part's first picture stream packet by packet and
 * passing its first sound stream through a decoder into one JoinedSound encoder. MovieJoiner::join
 * has copy_parts write to a sibling path ending in ".part", renames that onto the destination on
 * success, and removes it on any failure. copy_parts takes the output's streams and header from
 * the first part and requires each later part to match them. Each part's times are moved by
 * offset_us, the microsecond where the previous part ended, so the parts follow on. A part must
 * also be readable to the length its probe states.
 */
#include "platform/media/movie_joiner.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <system_error>

#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/ffmpeg_log.h"
#include "platform/media/ffmpeg_options.h"
#include "platform/media/input_file.h"
#include "platform/media/joined_sound.h"
#include "platform/media/media_probe.h"
#include "platform/media/private_output.h"
#include "platform/media/sound_decoder.h"

namespace platform::media {

namespace {

// The first picture and the first sound stream of a part, by kind.
std::map<AVMediaType, int> streams_of(const AVFormatContext& input) {
  std::map<AVMediaType, int> streams;
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    const AVMediaType type = input.streams[i]->codecpar->codec_type;
    // Only the first stream of each kind is kept, so the map holds at most two entries; later
    // picture or sound streams and streams of other kinds are ignored.
    if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !streams.contains(type)) {
      streams[type] = static_cast<int>(i);
    }
  }
  return streams;
}

// Only these fields are compared, so parts may differ in bit rate, profile or codec extradata and
// still be joined.
bool same_kind(const AVCodecParameters& a, const AVCodecParameters& b) {
  return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height &&
         a.sample_rate == b.sample_rate && a.ch_layout.nb_channels == b.ch_layout.nb_channels;
}

struct OutputTrack {
  AVStream* stream = nullptr;
  // INT64_MIN lets the first packet through unshifted; afterwards this holds the latest decoding
  // time written, in the output stream's time base.
  std::int64_t last_dts = INT64_MIN;
};

Status copy_parts(const std::vector<std::filesystem::path>& parts,
                  const std::filesystem::path& temporary) {
  AVFormatContext* raw = nullptr;
  int ret = avformat_alloc_output_context2(&raw, nullptr, "mp4", temporary.c_str());
  OutputFormatPtr output(raw);
  if (ret < 0 || !raw) return Status::failure(ffmpeg_error_text("Cannot make the movie", ret));

  OutputTrack picture;
  std::unique_ptr<JoinedSound> sound;
  std::int64_t offset_us = 0;  // where the part being copied starts
  PacketPtr packet = make_packet();
  for (size_t n = 0; n < parts.size(); ++n) {
    // What the part says it holds, to check against what can be read of it.
    auto stated = MediaProbe::probe(parts[n]);
    if (!stated) return Status::failure(stated.error);
    auto input = open_input_file(parts[n]);
    if (!input) return Status::failure(input.error);
    const auto streams = streams_of(**input);
    std::unique_ptr<SoundDecoder> decoder;
    if (streams.contains(AVMEDIA_TYPE_AUDIO)) {
      // Sound is always decoded and never copied, so a part whose sound stream has no decoder that
      // opens fails the join.
      auto opened = SoundDecoder::open(**input, streams.at(AVMEDIA_TYPE_AUDIO));
      if (!opened) return Status::failure(opened.error);
      decoder = std::move(*opened);
    }
    // The first part fixes the output: one picture stream copied from it and, when it has sound,
    // one encoded sound stream.
    if (n == 0) {
      if (!streams.contains(AVMEDIA_TYPE_VIDEO)) {
        return Status::failure("The first part has no picture: " + parts[n].string());
      }
      picture.stream = avformat_new_stream(output.get(), nullptr);
      if (!picture.stream) return Status::failure("Out of memory");
      const AVStream& in = *(*input)->streams[streams.at(AVMEDIA_TYPE_VIDEO)];
      avcodec_parameters_copy(picture.stream->codecpar, in.codecpar);
      // A zero tag lets the MP4 muxer choose its own tag for the codec instead of keeping the
      // source container's.
      picture.stream->codecpar->codec_tag = 0;
      picture.stream->time_base = in.time_base;
      if (decoder) {
        auto opened = JoinedSound::open(*output, decoder->context());
        if (!opened) return Status::failure(opened.error);
        sound = std::move(*opened);
      }
      // The file is opened once the streams exist, because the header is written through it next.
      if (Status opened = open_private_output(&output->pb, temporary); !opened) return opened;
      FfmpegOptions options;
      // faststart moves the index in front of the media when the trailer is written.
      options.set("movflags", "+faststart");
      // Lengths (the edit lists' above all) in whole samples, so that a player cuts the sound
      // exactly.
      if (sound) options.set("movie_timescale", sound->rate());
      if ((ret = avformat_write_header(output.get(), options.address())) < 0) {
        return Status::failure(ffmpeg_error_text("Cannot write the movie", ret));
      }
    } else {
      const auto video = streams.find(AVMEDIA_TYPE_VIDEO);
      // A later part needs a picture stream of the first part's kind, and sound exactly when the
      // first part had sound, at the encoder's rate and channel count.
      const bool matches =
          video != streams.end() &&
          same_kind(*picture.stream->codecpar, *(*input)->streams[video->second]->codecpar) &&
          (decoder != nullptr) == (sound != nullptr) &&
          (!decoder || (decoder->context().sample_rate == sound->rate() &&
                        decoder->context().ch_layout.nb_channels == sound->channels()));
      if (!matches)
        return Status::failure("The parts are not of the same kind: " + parts[n].string());
    }

    // The part's start in samples; e.g. 2,500,000 µs at 48000 Hz is sample 120000.
    if (sound) sound->begin_part(av_rescale(offset_us, sound->rate(), 1000000));
    const SoundDecoder::Sink to_sound = [&](const AVFrame& samples, std::int64_t position) {
      return sound->add(samples, position);
    };
    std::int64_t part_end_us = offset_us;
    // The furthest end of any kept packet, in seconds of the part's own timeline, checked against
    // the probed length after reading.
    double read_until = 0;  // seconds into the part
    while ((ret = av_read_frame(input->get(), packet.get())) >= 0) {
      const AVStream& in = *(*input)->streams[packet->stream_index];
      const AVMediaType type = in.codecpar->codec_type;
      const auto found = streams.find(type);
      // Packets of streams that are not kept are dropped; each read gives a new reference, which
      // is released here.
      if (found == streams.end() || found->second != packet->stream_index) {
        av_packet_unref(packet.get());
        continue;
      }
      // The reader hands out what is left of a packet whose bytes run past the end of the file.
      if (packet->flags & AV_PKT_FLAG_CORRUPT) {
        return Status::failure(parts[n].string() + " is cut short");
      }
      const std::int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (start != AV_NOPTS_VALUE) {
        // E.g. pts 90000 and duration 3000 in a 1/90000 time base end at about 1.033 s.
        read_until = std::max(read_until, (start + packet->duration) * av_q2d(in.time_base));
      }
      if (type == AVMEDIA_TYPE_AUDIO) {
        // Sound packets never reach the output as they are: the decoded samples go to the joined
        // encoder through the sink.
        Status status = decoder->decode(packet.get(), to_sound);
        av_packet_unref(packet.get());
        if (!status) return status;
        continue;
      }
      // Read from the output stream after the header is written, since writing the header can
      // change the time base given to it.
      const AVRational out_base = picture.stream->time_base;
      // E.g. 2,000,000 µs in a 1/15360 time base is 30720 ticks.
      const std::int64_t offset = av_rescale_q(offset_us, AV_TIME_BASE_Q, out_base);
      av_packet_rescale_ts(packet.get(), in.time_base, out_base);
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
      // Decoding time must grow within a track, also where two parts meet.
      if (packet->dts != AV_NOPTS_VALUE && packet->dts <= picture.last_dts) {
        // E.g. last written dts 1000 and this dts 998 give a shift of 3: dts becomes 1001 and pts
        // moves by the same amount, so the gap between them is kept.
        const std::int64_t shift = picture.last_dts + 1 - packet->dts;
        packet->dts += shift;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
      }
      if (packet->dts != AV_NOPTS_VALUE) picture.last_dts = packet->dts;
      // The pictures end where the last one in decoding order does (its length runs to the part's
      // end), which with reordered pictures is past the latest shown picture's own decoding time.
      const std::int64_t end =
          (packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts) + packet->duration;
      // The part's end is the largest end of any picture packet, in microseconds on the joined
      // timeline.
      part_end_us = std::max(part_end_us, av_rescale_q(end, out_base, AV_TIME_BASE_Q));
      packet->stream_index = picture.stream->index;
      // A byte position in the part means nothing in the output file.
      packet->pos = -1;
      // av_interleaved_write_frame takes over the packet's reference, so this path needs no unref.
      if ((ret = av_interleaved_write_frame(output.get(), packet.get())) < 0) {
        return Status::failure(ffmpeg_error_text("Cannot write the movie", ret));
      }
    }
    // Any error other than the end of the file fails the join.
    if (ret != AVERROR_EOF) {
      return Status::failure(ffmpeg_error_text("Cannot read " + parts[n].string(), ret));
    }
    if (decoder) {
      // An empty packet drains the decoder's last samples; the sound's end is then counted too,
      // e.g. 96000 samples at 48000 Hz are 2,000,000 µs.
      if (Status status = decoder->decode(nullptr, to_sound); !status) return status;
      part_end_us = std::max(part_end_us, av_rescale(sound->written(), 1000000, sound->rate()));
    }
    // A file cut short still has its whole index (it comes first), so it opens and reads to an
    // early end without an error.
    if (!stated->lasts(read_until)) {
      return Status::failure(parts[n].string() + " holds " + std::to_string(read_until) +
                             " s of its " + std::to_string(stated->duration) + " s");
    }
    // The next part starts at the later of the picture's and the sound's end here.
    offset_us = part_end_us;
  }
  if (sound) {
    // The last part's sound runs to its end like the others'.
    if (Status status = sound->pad_to(av_rescale(offset_us, sound->rate(), 1000000)); !status) {
      return status;
    }
    // The encoder's last packets must be written before the trailer closes the streams.
    if (Status status = sound->finish(); !status) return status;
  }
  if ((ret = av_write_trailer(output.get())) < 0) {
    return Status::failure(ffmpeg_error_text("Cannot finish the movie", ret));
  }
  // Closing can fail on the last buffered writes, so it is checked before the file is moved into
  // place.
  if ((ret = avio_closep(&output->pb)) < 0) {
    return Status::failure(ffmpeg_error_text("Cannot close the movie", ret));
  }
  return Status::success();
}

}  // namespace

Status MovieJoiner::join(const std::vector<std::filesystem::path>& parts,
                         const std::filesystem::path& destination) {
  route_ffmpeg_log();
  if (parts.empty()) return Status::failure("There is nothing to join");
  std::filesystem::path temporary = destination;
  // E.g. "out.mp4" gives "out.mp4.part", in the same directory as the destination.
  temporary += ".part";
  // With an error code to report to, removing the temporary file never throws; its outcome does
  // not change the returned status.
  std::error_code ignored;
  Status status = copy_parts(parts, temporary);
  if (status) {
    std::error_code error;
    std::filesystem::rename(temporary, destination, error);
    if (error) status = Status::failure("Cannot move the movie into place: " + error.message());
  }
  // Reached after a failed copy or a failed rename alike.
  if (!status) std::filesystem::remove(temporary, ignored);
  return status;
}

}  // namespace platform::media
