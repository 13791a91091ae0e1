#pragma once

#include <functional>
#include <string_view>

#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"

namespace platform::media {

// Where an encoder's packets go; a failure stops the encoding.
using PacketSink = std::function<Status(AVPacket& packet)>;

// Hands every packet the encoder has ready to `sink`. `what` names the work in failure texts.
Status drain_packets(AVCodecContext& encoder, AVPacket& packet, const PacketSink& sink,
                     std::string_view what);

// Writes an encoded packet (timed in `time_base`) into `stream` of `output`. `failure` starts the
// failure text.
Status write_packet(AVFormatContext& output, AVStream& stream, AVPacket& packet,
                    AVRational time_base, std::string_view failure);

}  // namespace platform::media
