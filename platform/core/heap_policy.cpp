#include "platform/core/heap_policy.h"

#include <malloc.h>

#include <atomic>

#include "platform/core/dispatch.h"

namespace platform::core {

namespace {

// Under a sanitizer, malloc and free are the sanitizer's own: glibc's arenas are never set up, and
// walking them (malloc_trim) reads through a null arena.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocates = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kGlibcAllocates = false;
#else
constexpr bool kGlibcAllocates = true;
#endif
#else
constexpr bool kGlibcAllocates = true;
#endif

}  // namespace

void HeapPolicy::apply() {
#if defined(__GLIBC__)
  if (!kGlibcAllocates) return;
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
  if (!kGlibcAllocates) return;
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
