#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/media/media_result.h"

namespace platform::media {

// A DMA-BUF's bytes mapped read-only into the process, for a buffer whose layout is linear (rows
// one after the other, as plain memory). Reads are bracketed with the kernel's cache sync where
// the descriptor has it; a descriptor that is not a real DMA-BUF (a memfd in its place) is read
// as it is. The descriptor stays the producer's: it is neither duplicated nor closed.
class DmaBufMapping {
 public:
  // Maps `size` bytes from `offset` of `fd`.
  static Result<std::unique_ptr<DmaBufMapping>> map(int fd, std::uint64_t offset, std::size_t size);

  struct Mapped {
    void* base;
    std::size_t length;
    std::size_t data_offset;
  };

 private:
  struct Token {};

 public:
  DmaBufMapping(Token, int fd, Mapped mapped, std::size_t size);
  ~DmaBufMapping();
  DmaBufMapping(const DmaBufMapping&) = delete;
  DmaBufMapping& operator=(const DmaBufMapping&) = delete;

  // The first mapped byte (the one at `offset` in the descriptor).
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Around each read, so that the CPU sees what the device wrote.
  void begin_read();
  void end_read();

 private:
  void sync(std::uint64_t flags);

  int fd_;
  Mapped mapped_;
  const std::uint8_t* data_;
  std::size_t size_;
  bool can_sync_ = true;
};

}  // namespace platform::media
