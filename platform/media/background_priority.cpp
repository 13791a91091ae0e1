#include "platform/media/background_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace platform::media {

namespace {
constexpr int kBackgroundNiceness = 10;
}  // namespace

void lower_priority_of_this_thread() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNiceness);
}

}  // namespace platform::media
