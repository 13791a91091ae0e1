// Mapping of linear DMA-BUFs, with memfds standing in for graphics memory (they answer the
// kernel's sync as plain files do: not supported).
#include "platform/media/dma_buf_mapping.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

using platform::media::DmaBufMapping;

namespace {

// A memfd holding `bytes`; closed with the test.
struct MemoryFile {
  explicit MemoryFile(const std::vector<std::uint8_t>& bytes) {
    fd = memfd_create("dma-buf-mapping-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { close(fd); }
  int fd = -1;
};

TEST(DmaBufMappingTest, ShowsTheBytesFromItsOffsetAlsoInsideAPage) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<std::uint8_t> bytes(3 * page);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  MemoryFile file(bytes);
  for (std::size_t offset : {std::size_t{0}, page, page + 100}) {
    SCOPED_TRACE(offset);
    auto mapping = DmaBufMapping::map(file.fd, offset, page);
    ASSERT_TRUE(mapping) << mapping.error;
    ASSERT_EQ((*mapping)->size(), page);
    (*mapping)->begin_read();
    EXPECT_EQ((*mapping)->data()[0], bytes[offset]);
    EXPECT_EQ((*mapping)->data()[page - 1], bytes[offset + page - 1]);
    (*mapping)->end_read();
  }
}

TEST(DmaBufMappingTest, ABufferWithoutMemoryIsAFailure) {
  EXPECT_FALSE(DmaBufMapping::map(-1, 0, 4096));
  MemoryFile file(std::vector<std::uint8_t>(16));
  EXPECT_FALSE(DmaBufMapping::map(file.fd, 0, 0));
  // A descriptor that cannot be mapped: a pipe.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const auto failed = DmaBufMapping::map(ends[0], 0, 4096);
  EXPECT_FALSE(failed);
  EXPECT_NE(failed.error.find("cannot be mapped"), std::string::npos) << failed.error;
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
