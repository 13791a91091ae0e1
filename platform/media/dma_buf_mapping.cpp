/*
 * Maps part of a buffer descriptor read-only, rounding the start down to a page and remembering
 * how far in the wanted bytes begin. Reads are bracketed with the DMA-BUF sync ioctl until that
 * ioctl answers ENOTTY, after which syncing stays off for the mapping's life. The destructor
 * unmaps the whole page-aligned length.
 */
#include "platform/media/dma_buf_mapping.h"

#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::media {

Result<std::unique_ptr<DmaBufMapping>> DmaBufMapping::map(int fd, std::uint64_t offset,
                                                          std::size_t size) {
  using Outcome = Result<std::unique_ptr<DmaBufMapping>>;
  if (fd < 0 || size == 0) return Outcome::failure("no memory behind the buffer");
  // mmap starts on a page; the picture may start inside one.
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // With a 4096-byte page and an offset of 5000, the mapping starts at 4096, its length is size +
  // 904 and data() points 904 bytes in.
  const std::uint64_t start = offset - offset % page;
  const std::size_t length = size + static_cast<std::size_t>(offset - start);
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    return Outcome::failure(std::string("the DMA-BUF cannot be mapped: ") + std::strerror(errno));
  }
  const Mapped mapped{base, length, static_cast<std::size_t>(offset - start)};
  return Outcome::success(std::make_unique<DmaBufMapping>(Token{}, fd, mapped, size));
}

DmaBufMapping::DmaBufMapping(Token, int fd, Mapped mapped, std::size_t size)
    : fd_(fd),
      mapped_(mapped),
      data_(static_cast<const std::uint8_t*>(mapped.base) + mapped.data_offset),
      size_(size) {}

DmaBufMapping::~DmaBufMapping() {
  ::munmap(mapped_.base, mapped_.length);
}

void DmaBufMapping::begin_read() {
  sync(DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ);
}

void DmaBufMapping::end_read() {
  sync(DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ);
}

void DmaBufMapping::sync(std::uint64_t flags) {
  if (!can_sync_) return;
  dma_buf_sync request{flags};
  int ret;
  // Retried while the call is interrupted or asks to be tried again; any other error is left
  // unreported.
  do {
    ret = ::ioctl(fd_, DMA_BUF_IOCTL_SYNC, &request);
  } while (ret < 0 && (errno == EINTR || errno == EAGAIN));
  // Not a DMA-BUF (a memfd standing in for one): plain memory needs no sync.
  if (ret < 0 && errno == ENOTTY) can_sync_ = false;
}

}  // namespace platform::media
