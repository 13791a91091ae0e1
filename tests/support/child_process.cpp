/*
 * Starts a program as a child process in a process group of its own, with stdout and stderr
 * appended to a log file (or /dev/null) and stdin read from /dev/null, and follows it by pid so a
 * test can poll it, wait for it with a time-out or end it. A `pid_` of -1 means there is no child:
 * `running`, `wait` and `stop` set it to -1 once the child is reaped, so later calls on the same
 * object do nothing. The free functions poll, probe and read what tests need: a loopback port, a
 * per-test folder, a Unix socket, a file, this process's mapped libraries, a program on PATH and a
 * process's CPU time.
 */
#include "tests/support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace quorbly::test_support {

extern "C" char** environ;

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::map<std::string, std::string> extra_env,
                           std::filesystem::path log_file) {
  // Keeps every inherited variable whose key is not in `extra_env`, then appends `extra_env`, so a
  // key appears once: PATH=/x inherited with {"PATH", "/y"} given yields only PATH=/y.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto key = entry.substr(0, entry.find('='));
    if (!extra_env.contains(key)) env_strings.push_back(entry);
  }
  for (auto& [key, value] : extra_env)
    env_strings.push_back(key + "=" + value);
  // These pointers point into `argv` and `env_strings`, which outlive the fork; execve needs both
  // arrays ended by a null pointer.
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_strings)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  // If fork fails, `pid_` is -1 and the object behaves as one with no child.
  pid_ = ::fork();
  // setpgid(0, 0) makes the child lead a new group whose id is its pid, so stop's kill(-pid) also
  // reaches what it starts.
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // If the log cannot be opened, the child keeps the parent's stdout and stderr.
    int fd = ::open(log_file.empty() ? "/dev/null" : log_file.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    // execve does no PATH search, so args[0] must be a path to the program, as find_program
    // returns; on failure _exit leaves at once and wait() reports 127.
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, 0);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
}

// The moved-from object is left at -1 so its destructor does not stop the child it handed over.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this object held is ended before it takes over the other one.
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

// Reaps the child if it ended, so it stays no zombie; any other waitpid result but 0 also counts
// as not running.
bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return r == 0;
}

// Signals both the group and the pid itself, since the child may not yet have called setpgid when
// this runs.
void ChildProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  // wait() also returns -1 when it reaped nothing, so `pid_ > 0` tells a time-out from an already
  // reaped child.
  if (wait(std::chrono::seconds(5)) == -1 && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// Polls every 10 ms; a child killed by a signal gives 128 plus its number, so SIGTERM (15) yields
// 143.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Binding port 0 lets the kernel choose; the port is read back and the socket closed, so another
// process may take it before the test does. Returns 0 when the bind fails.
int free_tcp_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The pid and a per-process counter make each name unique: prefix "gnome-desktop" in pid 4242 on
// the third call gives base/gnome-desktop-4242-2; remove_all clears a folder left by an earlier
// process with the same pid.
std::filesystem::path make_temp_dir(const std::string& prefix) {
  static std::atomic<int> counter{0};
  const char* root = std::getenv("QUORBLY_TEST_TMP");
  std::filesystem::path base = root ? root : std::filesystem::temp_directory_path();
  auto dir = base / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// `ready` is checked before any sleep, so a condition already true returns at once; the deadline
// may be overshot by up to one 20 ms poll.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool unix_socket_accepts(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The zeroed address supplies the terminating NUL, so the path must leave room for it in
  // `sun_path`.
  if (text.size() >= sizeof address.sun_path) {
    ::close(fd);
    return false;
  }
  text.copy(address.sun_path, text.size());
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A file that cannot be opened streams nothing, giving an empty string.
std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A plain substring test against every mapped path, so any path that holds `name` counts.
bool library_is_loaded(const std::string& name) {
  return read_text_file("/proc/self/maps").find(name) != std::string::npos;
}

// Tries each PATH entry in order: with PATH "/usr/local/bin:/usr/bin", "mutter" is looked for in
// /usr/local/bin and then /usr/bin; `start <= size` still tries the empty entry after a trailing
// colon.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string paths = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    auto candidate = std::filesystem::path(paths.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

double cpu_seconds_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name in parentheses may hold spaces or ')', so fields are taken after the last
  // ')'; +2 skips the ") " before the state.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;)
    values.push_back(value);
  // From the state (field 3): utime is field 14, stime field 15.
  if (values.size() < 13) return 0;
  const double ticks = std::stod(values[11]) + std::stod(values[12]);
  // Ticks are turned into seconds by the clock rate: 250 ticks at 100 per second give 2.5.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace quorbly::test_support
