#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/media/media_result.h"
#include "platform/media/pulse_connection.h"

namespace platform::media {

// The sound of one PulseAudio source, recorded as interleaved signed 16-bit samples, read on the
// owner's thread with a bounded wait, so that a source that delivers nothing holds no one up.
class PulseRecordStream {
 public:
  struct Format {
    int sample_rate = 0;
    int channels = 0;
    // How much the server sends at a time.
    std::uint32_t fragment_bytes = 0;
  };

  // `server` empty means the default server. Fails with the server's reason when the server or
  // the source cannot be reached in `timeout`.
  static Result<std::unique_ptr<PulseRecordStream>> open(const std::string& source,
                                                         const std::string& server, Format format,
                                                         std::chrono::milliseconds timeout);

 private:
  struct Token {};

 public:
  PulseRecordStream(Token, std::unique_ptr<PulseConnection> connection, pa_stream* stream);
  ~PulseRecordStream();
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  // Copies recorded sound into `block` after its first `filled` bytes, waiting at most `wait` for
  // more: how many bytes the block holds now, or the server's reason once recording failed.
  Result<std::size_t> fill(std::span<std::uint8_t> block, std::size_t filled,
                           std::chrono::microseconds wait);
  // How much sound has arrived that `fill` has not taken yet.
  std::size_t unread_bytes() const;

 private:
  struct StreamReleaser {
    void operator()(pa_stream* stream) const {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
  };

  // Takes what has arrived already, without waiting; false when the stream failed.
  bool take_arrived(std::span<std::uint8_t> block, std::size_t& filled);
  bool is_failed() const;

  // Declared first, so that the stream goes before its connection.
  std::unique_ptr<PulseConnection> connection_;
  std::unique_ptr<pa_stream, StreamReleaser> stream_;
  // How much of the server's current fragment earlier blocks took.
  std::size_t fragment_offset_ = 0;
};

}  // namespace platform::media
