#pragma once

namespace platform::core {

// How the C library's allocator keeps freed memory in this process. A recording runs encoders on
// many threads whose large picture buffers come and go with each chunk: left to its defaults,
// the allocator gives each such thread an arena of its own, serves ever larger buffers from the
// arenas once one has been freed, and keeps what they freed for later, so that the process grows
// through a recording and stays large after it.
class HeapPolicy {
 public:
  // The arenas threads may share and the size from which a block is mapped on its own (and
  // returned to the system when freed). Called first thing in main, before any thread starts.
  static void apply();

  // Returns the free pages of every arena to the system, soon, on a worker thread. Cheap enough
  // after each recorded chunk; callable from any thread (calls while one is pending make one).
  static void release_free_memory();

  // The arenas allowed, and the block size mapped on its own.
  static constexpr int kArenas = 2;
  static constexpr int kMappedFrom = 256 * 1024;
};

}  // namespace platform::core
