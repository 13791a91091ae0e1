/*
 * Two helpers for encoders: drain_packets hands every ready packet to a sink, and write_packet
 * retimes one packet and passes it to the muxer.
 */
#include "platform/media/packet_sink.h"

#include <string>

#include "platform/media/ffmpeg_error.h"

namespace platform::media {

Status drain_packets(AVCodecContext& encoder, AVPacket& packet, const PacketSink& sink,
                     std::string_view what) {
  for (;;) {
    const int ret = avcodec_receive_packet(&encoder, &packet);
    // EAGAIN means the encoder needs more frames and end-of-file that it is flushed; both end the
    // drain successfully.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Status::success();
    if (ret < 0)
      return Status::failure(ffmpeg_error_text("Cannot encode " + std::string(what), ret));
    Status status = sink(packet);
    // The packet is released even after a failing sink, so it is blank for the next receive.
    av_packet_unref(&packet);
    if (!status) return status;
  }
}

Status write_packet(AVFormatContext& output, AVStream& stream, AVPacket& packet,
                    AVRational time_base, std::string_view failure) {
  // From the encoder's time base to the stream's, which the muxer may have set when writing the
  // header.
  av_packet_rescale_ts(&packet, time_base, stream.time_base);
  packet.stream_index = stream.index;
  if (int ret = av_interleaved_write_frame(&output, &packet); ret < 0) {
    return Status::failure(ffmpeg_error_text(failure, ret));
  }
  return Status::success();
}

}  // namespace platform::media
