/*
 * Opens a PulseAudio record stream on a connection of its own and reads it into blocks the caller
 * supplies. `open` connects, creates a stream of signed 16-bit little-endian samples, asks for
 * `fragment_bytes` per fragment, and runs the connection's loop until the stream leaves its setup
 * states or the deadline passes. `fill` alternates between `take_arrived`, which copies fragments
 * already queued without waiting, and one run of the loop for the time left. A fragment can be
 * split across two blocks: `fragment_offset_` records how much of the peeked fragment was copied,
 * the fragment is dropped only once fully taken, and `unread_bytes` subtracts that part.
 */
#include "platform/media/pulse_record_stream.h"

#include <algorithm>
#include <cstring>

namespace platform::media {

Result<std::unique_ptr<PulseRecordStream>> PulseRecordStream::open(
    const std::string& source, const std::string& server, Format format,
    std::chrono::milliseconds timeout) {
  using Failure = Result<std::unique_ptr<PulseRecordStream>>;
  // One deadline covers both the connection and the stream's setup, so the stream only waits for
  // what connecting left of `timeout`.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto connection = PulseConnection::open(server, "Quorbly microphone", timeout);
  if (!connection) return Failure::failure(connection.error);

  const pa_sample_spec sample_format{PA_SAMPLE_S16LE,
                                     static_cast<std::uint32_t>(format.sample_rate),
                                     static_cast<std::uint8_t>(format.channels)};
  // Rates or channel counts that PulseAudio rejects fail here with its invalid-argument text,
  // before any stream is created.
  if (!pa_sample_spec_valid(&sample_format)) return Failure::failure(pa_strerror(PA_ERR_INVALID));
  pa_stream* raw = pa_stream_new((*connection)->context(), "Microphone", &sample_format, nullptr);
  if (!raw) return Failure::failure((*connection)->error());
  // The stream is owned from here on, so every failure below disconnects and releases it before
  // its connection goes.
  auto stream = std::make_unique<PulseRecordStream>(Token{}, std::move(*connection), raw);
  PulseConnection& pulse = *stream->connection_;

  // (uint32_t)-1 leaves a buffer field to the server; only the fragment size, the record side's
  // field, is set.
  const std::uint32_t server_default = static_cast<std::uint32_t>(-1);
  const pa_buffer_attr buffering{server_default, server_default, server_default, server_default,
                                 format.fragment_bytes};
  if (pa_stream_connect_record(raw, source.c_str(), &buffering, PA_STREAM_ADJUST_LATENCY) < 0) {
    return Failure::failure(pulse.error());
  }
  // FAILED and TERMINATED also end this wait; the check below turns them into the server's reason.
  const bool ready = pulse.run_until(
      [raw] {
        const auto state = pa_stream_get_state(raw);
        return state != PA_STREAM_UNCONNECTED && state != PA_STREAM_CREATING;
      },
      deadline);
  if (!ready || pa_stream_get_state(raw) != PA_STREAM_READY) {
    return Failure::failure(pulse.error());
  }
  return Failure::success(std::move(stream));
}

// The private Token means only `open` can build a stream, while `make_unique` can still reach this
// public constructor.
PulseRecordStream::PulseRecordStream(Token, std::unique_ptr<PulseConnection> connection,
                                     pa_stream* stream)
    : connection_(std::move(connection)), stream_(stream) {}

PulseRecordStream::~PulseRecordStream() = default;

Result<std::size_t> PulseRecordStream::fill(std::span<std::uint8_t> block, std::size_t filled,
                                            std::chrono::microseconds wait) {
  using Filled = Result<std::size_t>;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // Taking what has arrived comes before the failure check, so sound queued before a failure is
    // still copied into the block first.
    if (!take_arrived(block, filled) || is_failed()) return Filled::failure(connection_->error());
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    // With a zero `wait`, one pass copies what is queued and returns: e.g. a block of 4096 bytes
    // with 1000 queued comes back holding 1000.
    if (filled == block.size() || left.count() <= 0) return Filled::success(filled);
    // Blocks for at most the time left, dispatching the server's events; whatever arrives is taken
    // on the next pass.
    if (!connection_->run_once(left)) return Filled::failure(connection_->error());
  }
}

bool PulseRecordStream::take_arrived(std::span<std::uint8_t> block, std::size_t& filled) {
  while (filled < block.size()) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Peek shows the current fragment without removing it, so the same fragment comes back until
    // it is dropped; a zero size means nothing is queued.
    if (pa_stream_peek(stream_.get(), &data, &bytes) < 0) return false;
    if (bytes == 0) return true;
    // Takes the rest of the fragment or the rest of the block, whichever is smaller: a 1764-byte
    // fragment with 1000 bytes of room copies 1000 and leaves the offset at 1000; the next block
    // takes the remaining 764 and drops it.
    const std::size_t count = std::min(bytes - fragment_offset_, block.size() - filled);
    // A hole (data missing on the server's side) is recorded as silence, so the time that follows
    // stays in place.
    if (data) {
      std::memcpy(block.data() + filled, static_cast<const std::uint8_t*>(data) + fragment_offset_,
                  count);
    } else {
      std::memset(block.data() + filled, 0, count);
    }
    filled += count;
    fragment_offset_ += count;
    if (fragment_offset_ == bytes) {
      fragment_offset_ = 0;
      if (pa_stream_drop(stream_.get()) < 0) return false;
    }
  }
  return true;
}

std::size_t PulseRecordStream::unread_bytes() const {
  // An error from the server is returned as (size_t)-1 and reported as nothing unread.
  const std::size_t readable = pa_stream_readable_size(stream_.get());
  // What earlier reads took of the current fragment stays in the stream's queue until dropped.
  return readable == static_cast<std::size_t>(-1) || readable < fragment_offset_
             ? 0
             : readable - fragment_offset_;
}

bool PulseRecordStream::is_failed() const {
  const auto state = pa_stream_get_state(stream_.get());
  // A lost connection counts as failure even while the stream's own state has not changed yet.
  return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED || connection_->is_lost();
}

}  // namespace platform::media
