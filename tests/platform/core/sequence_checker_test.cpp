/*
 * Tests that a SequenceChecker is bound to the thread that made it, and that after detach the next
 * check binds it again. With QUORBLY_SEQUENCE_CHECKS_ENABLED off, every check passes, which is why
 * the expectations compare against its negation. The death test is built only when checks are on.
 */
#include "platform/core/sequence_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::core {
namespace {

bool valid_on_another_thread(const SequenceChecker& checker) {
  bool valid = true;
  // The join comes before `valid` is read, so the check has finished on the other thread.
  std::thread([&] { valid = checker.called_on_valid_sequence(); }).join();
  return valid;
}

TEST(SequenceCheckerTest, BoundToTheThreadThatMadeIt) {
  SequenceChecker checker;
  EXPECT_TRUE(checker.called_on_valid_sequence());
  EXPECT_EQ(valid_on_another_thread(checker), !QUORBLY_SEQUENCE_CHECKS_ENABLED);
}

TEST(SequenceCheckerTest, ADetachedCheckerIsBoundByItsNextCheck) {
  SequenceChecker checker;
  checker.detach();
  bool valid_there = false;
  std::thread([&] { valid_there = checker.called_on_valid_sequence(); }).join();
  EXPECT_TRUE(valid_there);
  // The other thread's check bound the checker, so once checks are on the creating thread fails
  // here.
  EXPECT_EQ(checker.called_on_valid_sequence(), !QUORBLY_SEQUENCE_CHECKS_ENABLED);
}

#if QUORBLY_SEQUENCE_CHECKS_ENABLED
struct BoundToOneThread {
  void touch() const { QUORBLY_CHECK_SEQUENCE(checker); }
  SequenceChecker checker;
};

TEST(SequenceCheckerDeathTest, ACallOnAnotherThreadAbortsNamingTheCall) {
  // The threadsafe style runs the death test in a fresh run of the binary, so other threads are
  // not forked midway.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BoundToOneThread object;
  object.touch();  // its own thread: nothing happens
  // The message must name the offending method and say which thread it was called on.
  EXPECT_DEATH(std::thread([&] { object.touch(); }).join(),
               "Thread check failed: .*BoundToOneThread::touch.* was called on thread .*, but its "
               "object is bound to thread");
}
#endif

}  // namespace
}  // namespace platform::core
