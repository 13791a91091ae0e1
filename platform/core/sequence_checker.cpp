/*
 * Binds a checker to a thread id held atomically, where an empty id means detached and the first
 * check claims the calling thread with a compare-exchange. check() writes a message to stderr and
 * aborts on any other thread. With checks disabled, every call succeeds and nothing is held.
 */
#include "platform/core/sequence_checker.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace platform::core {

#if QUORBLY_SEQUENCE_CHECKS_ENABLED

SequenceChecker::SequenceChecker() noexcept : bound_(std::this_thread::get_id()) {}

bool SequenceChecker::called_on_valid_sequence() const noexcept {
  const std::thread::id self = std::this_thread::get_id();
  // If the exchange fails, it writes the bound id into expected, so the next line compares against
  // the thread that actually owns the checker.
  std::thread::id expected{};
  // A detached checker takes the first thread that checks it.
  if (bound_.compare_exchange_strong(expected, self)) return true;
  return expected == self;
}

void SequenceChecker::detach() noexcept {
  bound_.store(std::thread::id{});
}

void SequenceChecker::check(const char* function, const char* file, int line) const noexcept {
  if (called_on_valid_sequence()) return;
  std::ostringstream message;
  message << "Thread check failed: " << function << " (" << file << ":" << line
          << ") was called on thread " << std::this_thread::get_id()
          << ", but its object is bound to thread " << bound_.load() << "\n";
  const std::string text = message.str();
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

#else

SequenceChecker::SequenceChecker() noexcept = default;

bool SequenceChecker::called_on_valid_sequence() const noexcept {
  return true;
}

void SequenceChecker::detach() noexcept {}

void SequenceChecker::check(const char*, const char*, int) const noexcept {}

#endif

}  // namespace platform::core
