/*
 * Carries out one export in a fixed order: run opens the source and its decoders, then an
 * ExportWriter set up from the decoded picture's size and the sound's format, then decodes
 * everything into it and finishes it at the last picture's end. Pictures go through decode with
 * the frames' best-effort timestamps; sound goes through the SoundDecoder's sink into
 * encode_sound. The decoder's edge callback sends the sound after the chunk straight to the
 * writer, but keeps the sound before the first heard sample until encode_sound has set where the
 * sound starts. open_destination reads the decoders' formats, and transcode writes through
 * output_, so neither can run earlier.
 */
#include "platform/media/movie_transcoder.h"

#include <algorithm>
#include <cmath>

#include "platform/media/ffmpeg_error.h"
#include "platform/media/ffmpeg_options.h"
#include "platform/media/input_file.h"

namespace platform::media {

MovieTranscoder::MovieTranscoder(std::filesystem::path source, std::filesystem::path destination,
                                 ExportOptions options)
    : source_(std::move(source)),
      destination_(std::move(destination)),
      options_(std::move(options)) {}

MovieTranscoder::~MovieTranscoder() = default;

Result<MovieTranscoder::Decoding> MovieTranscoder::open_decoder(AVFormatContext& input,
                                                                AVMediaType type, int threads) {
  Decoding decoding;
  const AVCodec* codec = nullptr;
  // A negative index (no such stream, or no decoder for it) is not a failure: the caller gets an
  // empty Decoding and decides.
  decoding.index = av_find_best_stream(&input, type, -1, -1, &codec, 0);
  if (decoding.index < 0 || !codec) return Result<Decoding>::success(std::move(decoding));
  decoding.decoder.reset(avcodec_alloc_context3(codec));
  if (!decoding.decoder) return Result<Decoding>::failure("Out of memory");
  const AVStream& stream = *input.streams[decoding.index];
  avcodec_parameters_to_context(decoding.decoder.get(), stream.codecpar);
  // The decoder's timestamps are then read in the stream's own time base.
  decoding.decoder->pkt_timebase = stream.time_base;
  decoding.decoder->thread_count = threads;
  if (int ret = avcodec_open2(decoding.decoder.get(), codec, nullptr); ret < 0) {
    return Result<Decoding>::failure(ffmpeg_error_text("Cannot decode the source", ret));
  }
  return Result<Decoding>::success(std::move(decoding));
}

Status MovieTranscoder::run() {
  if (Status status = open_source(); !status) return status;
  if (Status status = open_destination(); !status) return status;
  if (Status status = transcode(); !status) return status;
  // The last picture lasts as long as it did in the source, and at least until the sound ends.
  return output_->finish(picture_end_);
}

Status MovieTranscoder::open_source() {
  auto input = open_input_file(source_);
  if (!input) return Status::failure(input.error);
  input_ = std::move(*input);
  auto video = open_decoder(*input_, AVMEDIA_TYPE_VIDEO, options_.threads);
  if (!video) return Status::failure(video.error);
  video_ = std::move(*video);
  // The picture is required, while sound is optional: without it sound_ stays null and has_audio
  // is false.
  if (video_.index < 0) return Status::failure("The source has no picture: " + source_.string());
  sound_index_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (sound_index_ < 0) return Status::success();
  // The sound around the chunk's edges lets the export's encoder end its sound as the chunk's own
  // goes on, instead of in silence.
  auto sound = SoundDecoder::open(
      *input_, sound_index_,
      [this](const AVFrame& samples, SoundPart part) { return take_sound_edge(samples, part); });
  if (!sound) return Status::failure(sound.error);
  sound_ = std::move(*sound);
  return Status::success();
}

Status MovieTranscoder::open_destination() {
  const AVStream& in_video = *input_->streams[video_.index];
  // The frame only describes the sound's format for the writer and holds no samples; it stays null
  // when there is no sound.
  FramePtr format_of_sound;
  if (has_audio()) {
    format_of_sound = make_frame();
    if (!format_of_sound) return Status::failure("Out of memory");
    format_of_sound->format = sound_->context().sample_fmt;
    format_of_sound->sample_rate = sound_->context().sample_rate;
    av_channel_layout_copy(&format_of_sound->ch_layout, &sound_->context().ch_layout);
  }
  ExportSource source{video_.decoder->width, video_.decoder->height, in_video.time_base,
                      in_video.avg_frame_rate, format_of_sound.get()};
  auto output = ExportWriter::open(destination_, source, options_);
  if (!output) return Status::failure(output.error);
  output_ = std::move(*output);
  size_ = output_->size();
  return Status::success();
}

Status MovieTranscoder::transcode() {
  PacketPtr packet = make_packet();
  FramePtr frame = make_frame();
  if (!packet || !frame) return Status::failure("Out of memory");
  const SoundDecoder::Sink sound = [this](const AVFrame& samples, std::int64_t position) {
    return encode_sound(samples, position);
  };
  int ret = 0;
  // A source cut short (its recording's process died) is taken as far as its whole packets go.
  while ((ret = read_whole_packet(*input_, *packet)) >= 0) {
    Status status = Status::success();
    if (packet->stream_index == video_.index) {
      if (packet->pts != AV_NOPTS_VALUE) {
        // Negative durations count as zero; e.g. pts 3000 and duration 1000 end at 4000, and an
        // earlier reordered picture with a smaller end does not lower the result.
        const std::int64_t end = packet->pts + std::max<std::int64_t>(0, packet->duration);
        picture_end_ = std::max(picture_end_.value_or(end), end);
      }
      status = decode(video_, packet.get(), *frame);
    } else if (sound_ && packet->stream_index == sound_index_) {
      status = sound_->decode(packet.get(), sound);
    }
    av_packet_unref(packet.get());
    if (!status) return status;
  }
  if (ret != AVERROR_EOF) return Status::failure(ffmpeg_error_text("Cannot read the source", ret));
  // Empty packets drain both decoders after the source is read, pictures first, then sound.
  if (Status status = decode(video_, nullptr, *frame); !status) return status;
  if (has_audio()) {
    if (Status status = sound_->decode(nullptr, sound); !status) return status;
  }
  return Status::success();
}

Status MovieTranscoder::decode(Decoding& decoding, AVPacket* packet, AVFrame& frame) {
  int ret = avcodec_send_packet(decoding.decoder.get(), packet);
  // End-of-file here means the decoder was drained already; the receive loop still runs and ends
  // at once.
  if (ret < 0 && ret != AVERROR_EOF) {
    return Status::failure(ffmpeg_error_text("Cannot decode the source", ret));
  }
  for (;;) {
    ret = avcodec_receive_frame(decoding.decoder.get(), &frame);
    // EAGAIN means the decoder needs another packet and end-of-file that it is drained; both end
    // this call without failure.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Status::success();
    if (ret < 0) return Status::failure(ffmpeg_error_text("Cannot decode the source", ret));
    Status status = output_->write_picture(frame, frame.best_effort_timestamp);
    av_frame_unref(&frame);
    if (!status) return status;
  }
}

Status MovieTranscoder::encode_sound(const AVFrame& samples, std::int64_t position) {
  if (!audio_started_) {
    // Keep the sound where it was relative to the picture.
    output_->set_sound_start(av_rescale(position, output_->sound_rate(), samples.sample_rate));
    audio_started_ = true;
    // Moving the frame out empties lead_in_, so it is written once, before the first heard
    // samples.
    if (FramePtr before = std::move(lead_in_)) {
      if (Status status = output_->write_sound(*before, SoundPart::lead_in); !status) return status;
    }
  }
  return output_->write_sound(samples);
}

Status MovieTranscoder::take_sound_edge(const AVFrame& samples, SoundPart part) {
  // The run-out can be written at once, since the sound's start is set by then; the lead-in is
  // cloned because the decoder's frame is reused after this returns.
  if (part == SoundPart::run_out) return output_->write_sound(samples, part);
  // The sound before the first heard sample goes in once its place is known.
  lead_in_.reset(av_frame_clone(&samples));
  return lead_in_ ? Status::success() : Status::failure("Out of memory");
}

}  // namespace platform::media
