#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/media/export_options.h"
#include "platform/media/export_writer.h"
#include "platform/media/ffmpeg_handles.h"
#include "platform/media/media_result.h"
#include "platform/media/sound_decoder.h"

namespace platform::media {

// The work of an export: decodes a movie and encodes it again into a new MP4 file, the picture
// scaled to fit the options' bounds (H.264), the sound (when there is any) as AAC, the index before
// the media. One use per object.
class MovieTranscoder {
 public:
  MovieTranscoder(std::filesystem::path source, std::filesystem::path destination,
                  ExportOptions options);
  MovieTranscoder(const MovieTranscoder&) = delete;
  MovieTranscoder& operator=(const MovieTranscoder&) = delete;
  ~MovieTranscoder();

  // Writes the whole destination; its files are closed when this returns successfully.
  Status run();
  bool has_audio() const { return sound_ != nullptr; }
  FittedSize size() const { return size_; }

 private:
  // A stream being read and decoded.
  struct Decoding {
    int index = -1;
    CodecContextPtr decoder;
  };
  static Result<Decoding> open_decoder(AVFormatContext& input, AVMediaType type, int threads);

  Status open_source();
  Status open_destination();
  Status transcode();
  Status decode(Decoding& decoding, AVPacket* packet, AVFrame& frame);
  Status encode_sound(const AVFrame& samples, std::int64_t position);
  Status take_sound_edge(const AVFrame& samples, SoundPart part);

  std::filesystem::path source_;
  std::filesystem::path destination_;
  ExportOptions options_;
  InputFormatPtr input_;
  Decoding video_;
  int sound_index_ = -1;
  std::unique_ptr<SoundDecoder> sound_;
  std::unique_ptr<ExportWriter> output_;
  FittedSize size_;
  bool audio_started_ = false;
  FramePtr lead_in_;
  std::optional<std::int64_t> picture_end_;  // of the source's last picture, in its time base
};

}  // namespace platform::media
