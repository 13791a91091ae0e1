/*
 * Runs the body inside try and logs whatever escapes, with the what() text when it derives from
 * std::exception and without it otherwise.
 */
#include "platform/core/thread_top.h"

#include <exception>
#include <string>

#include "platform/core/log.h"

namespace platform::core {

void run_thread_top(const char* thread_name, const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    system_log(std::string("Uncaught exception on the ") + thread_name +
               " thread: " + error.what());
  } catch (...) {
    system_log(std::string("Uncaught exception on the ") + thread_name + " thread");
  }
}

}  // namespace platform::core
