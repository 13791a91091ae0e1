#include "platform/media/background_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::media {

namespace {
constexpr int kBackgroundNiceness = 10;
}  // namespace

void lower_priority_of_this_thread() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNiceness);
}

void make_this_thread_batch_work() {
  const sched_param parameters{};
  // Where the system refuses, the thread goes on as it was.
  ::sched_setscheduler(::gettid(), SCHED_BATCH, &parameters);
}

}  // namespace platform::media
