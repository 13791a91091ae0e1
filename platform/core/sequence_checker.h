#pragma once

#include <atomic>
#include <thread>

// Debug and sanitizer builds check the thread rules; release builds compile the checks away.
#if !defined(NDEBUG) || defined(QUORBLY_THREAD_CHECKS)
#define QUORBLY_SEQUENCE_CHECKS_ENABLED 1
#else
#define QUORBLY_SEQUENCE_CHECKS_ENABLED 0
#endif

namespace platform::core {

// Says that an object is used on one thread only, and checks it. The checker is bound to the
// thread that makes it (for the interface and the controllers, the main thread); an object made on
// one thread for use on another calls detach() and is bound by its next check. A check on another
// thread aborts the program with a message naming the call, so a thread fault shows at once where
// it happens instead of as a rare race. In release builds it holds nothing and checks nothing.
//
//   class Screen {
//     void show() { QUORBLY_CHECK_SEQUENCE(sequence_checker_); ... }
//     platform::core::SequenceChecker sequence_checker_;
//   };
class SequenceChecker {
 public:
  SequenceChecker() noexcept;

  // Whether the calling thread is the bound one (binding a detached checker to it).
  bool called_on_valid_sequence() const noexcept;
  // Lets the next check bind the checker again.
  void detach() noexcept;
  // Aborts with a message naming `function` when called on another thread than the bound one.
  void check(const char* function, const char* file, int line) const noexcept;

 private:
#if QUORBLY_SEQUENCE_CHECKS_ENABLED
  mutable std::atomic<std::thread::id> bound_;
#endif
};

}  // namespace platform::core

#if QUORBLY_SEQUENCE_CHECKS_ENABLED
#define QUORBLY_CHECK_SEQUENCE(checker) (checker).check(__PRETTY_FUNCTION__, __FILE__, __LINE__)
#else
#define QUORBLY_CHECK_SEQUENCE(checker) static_cast<void>(0)
#endif
