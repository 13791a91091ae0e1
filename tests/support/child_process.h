#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorbly::test_support {

// A peer process started by a test: stopped (SIGTERM, then SIGKILL) by its pid when this object
// goes away. Its output goes to a log file in the test's temporary folder.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extra_env = {},
               std::filesystem::path log_file = {});
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool running();
  pid_t pid() const { return pid_; }
  void stop();
  // Waits for the process to end by itself; returns its exit status, or -1 on time-out.
  int wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
};

// A free TCP port on 127.0.0.1 at the moment of the call.
int free_tcp_port();

// A fresh temporary folder for one test (under the build folder), removed by the caller at will.
std::filesystem::path make_temp_dir(const std::string& prefix);

// Waits (real time, polling) until `ready` holds or the timeout passes.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Whether a server listens on the Unix socket at `path`.
bool unix_socket_accepts(const std::filesystem::path& path);

// The whole text of a file (a peer's log or record), empty when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

// Whether a shared object whose file name holds `name` is loaded in this process.
bool library_is_loaded(const std::string& name);

// The absolute path of a program on PATH, or empty.
std::string find_program(const std::string& name);

// CPU seconds (user and system) a process has used so far; 0 when it cannot be read.
double cpu_seconds_of(pid_t pid);

}  // namespace quorbly::test_support
