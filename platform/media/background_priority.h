#pragma once

namespace platform::media {

// Lowers the calling thread (and the codec threads it starts from now on) to the priority of
// background media work: a capture beside it gets the processors first. Raising it again needs
// privileges, so call it only on a thread that does nothing else afterwards.
void lower_priority_of_this_thread();

}  // namespace platform::media
