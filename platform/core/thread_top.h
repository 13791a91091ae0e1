#pragma once

#include <functional>

namespace platform::core {

// The top of every thread the project starts (and of each task a pool thread runs): runs `body`
// and logs an exception that escapes it, with the thread's name, instead of letting it end the
// whole program through std::terminate. Nothing recorded may be lost to one thread's fault.
void run_thread_top(const char* thread_name, const std::function<void()>& body) noexcept;

}  // namespace platform::core
