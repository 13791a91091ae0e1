#pragma once

namespace platform::media {

// Lowers the calling thread (and the codec threads it starts from now on) to the priority of
// background media work: a capture beside it gets the processors first. Raising it again needs
// privileges, so call it only on a thread that does nothing else afterwards.
void lower_priority_of_this_thread();

// Marks the calling thread (and the codec threads it starts from now on) as work that must keep
// pace with a capture on a busy machine, the export made while recording: it keeps its full share
// of the processors against other programs (at a lower priority another program that keeps a
// processor busy left it a tenth of one), but as batch work it never cuts in on a thread that
// wakes up, as the capture does for every picture.
void make_this_thread_batch_work();

}  // namespace platform::media
