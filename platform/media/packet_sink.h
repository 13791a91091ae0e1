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

}  // namespace platform::media
