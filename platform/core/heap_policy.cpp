#include "platform/core/heap_policy.h"

#include <malloc.h>

#include <atomic>

#include "platform/core/dispatch.h"

namespace platform::core {

void HeapPolicy::apply() {
#if defined(__GLIBC__)
  // Threads beyond the arenas share them: an encoder thread's freed blocks serve the next one.
  ::mallopt(M_ARENA_MAX, kArenas);
  // A fixed threshold also stops the allocator from raising it after each freed picture buffer
  // (which would keep later ones in the arenas, never returned).
  ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  // Free memory at the top of the heap is given back once it passes this (fixed as well).
  ::mallopt(M_TRIM_THRESHOLD, 2 * kMappedFrom);
#endif
}

void HeapPolicy::release_free_memory() {
#if defined(__GLIBC__)
  static std::atomic<bool> pending{false};
  if (pending.exchange(true)) return;
  // Walking the arenas takes a moment: never on the caller's thread (it may be the main one).
  DispatchQueue::global().async([] {
    pending = false;
    ::malloc_trim(0);
  });
#endif
}

}  // namespace platform::core
