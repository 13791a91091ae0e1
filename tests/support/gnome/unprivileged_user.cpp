#include "tests/support/gnome/unprivileged_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/child_process.h"

namespace quorbly::test_support {

namespace {

std::string make_user(const std::string& name) {
  std::string program = find_program("useradd");
  if (program.empty()) program = "/usr/sbin/useradd";
  ChildProcess useradd({program, "--system", "--user-group", "--no-create-home", "--home-dir",
                        "/nonexistent", "--shell", "/usr/sbin/nologin", name});
  // Another test process may have made it meanwhile.
  if (useradd.wait(std::chrono::seconds(30)) != 0 && !::getpwnam(name.c_str())) {
    return "cannot make the user " + name;
  }
  return {};
}

// XWayland's sockets go into /tmp/.X11-unix, which mutter wants to be writable by everyone.
std::string make_x11_socket_folder() {
  const char* folder = "/tmp/.X11-unix";
  if (::mkdir(folder, 01777) != 0 && errno != EEXIST) {
    return std::string("cannot make ") + folder + ": " + std::strerror(errno);
  }
  struct stat info {};
  if (::stat(folder, &info) != 0 || info.st_uid != 0 || ::chmod(folder, 01777) != 0) {
    return std::string(folder) + " is not a folder root owns";
  }
  return {};
}

}  // namespace

std::string UnprivilegedUser::become(const std::string& name) {
  if (::geteuid() != 0) return {};
  if (!::getpwnam(name.c_str())) {
    if (std::string error = make_user(name); !error.empty()) return error;
  }
  const passwd* user = ::getpwnam(name.c_str());
  if (!user) return "no user " + name;
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  if (std::string error = make_x11_socket_folder(); !error.empty()) return error;

  const auto dir = make_temp_dir("as-" + name);
  if (::chown(dir.c_str(), uid, gid) != 0 || ::chmod(dir.c_str(), 0700) != 0) {
    return "cannot hand " + dir.string() + " to " + name;
  }
  ::setenv("QUORBLY_TEST_TMP", dir.c_str(), 1);
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("USER", name.c_str(), 1);
  ::setenv("LOGNAME", name.c_str(), 1);
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    return std::string("cannot change to ") + name + ": " + std::strerror(errno);
  }
  // A changed user makes the process undumpable, which would keep the leak checker from looking
  // at its own threads when the tests end.
  ::prctl(PR_SET_DUMPABLE, 1);
  return {};
}

}  // namespace quorbly::test_support
