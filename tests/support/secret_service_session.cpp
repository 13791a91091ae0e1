#include "tests/support/secret_service_session.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace quorbly::test_support {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);

}  // namespace

SecretServiceSession& SecretServiceSession::shared() {
  static SecretServiceSession session;
  return session;
}

SecretServiceSession::SecretServiceSession() : dir_(make_temp_dir("secret-service")) {
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::create_directories(dir_ / "runtime");
  ::chmod((dir_ / "runtime").c_str(), 0700);
  if (!start_bus() || !start_keyring()) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
}

SecretServiceSession::~SecretServiceSession() {
  keyring_.stop();
  bus_.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::string> SecretServiceSession::environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus_address_},
          {"HOME", (dir_ / "home").string()},
          {"XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").string()},
          {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
          {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
          {"GNOME_KEYRING_CONTROL", ""},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""}};
}

bool SecretServiceSession::start_bus() {
  bus_ = SessionBus(dir_);
  if (!bus_.ok()) {
    error_ = bus_.error();
    return false;
  }
  bus_address_ = bus_.address();
  return true;
}

bool SecretServiceSession::start_keyring() {
  std::string program = find_program("gnome-keyring-daemon");
  if (program.empty()) {
    error_ = "gnome-keyring-daemon is not installed";
    return false;
  }
  // The daemon reads the login keyring's password on standard input, creates and unlocks that
  // keyring, and makes it the default collection. It answers on the bus before the collection is
  // there, so readiness is the collection being listed.
  auto password_file = dir_ / "keyring-password";
  { std::ofstream(password_file) << "quorbly-test-keyring"; }
  ::chmod(password_file.c_str(), 0600);
  keyring_ = ChildProcess(
      {"/bin/sh", "-c", "exec \"$0\" --foreground --unlock --components=secrets < \"$1\"", program,
       password_file.string()},
      environment(), dir_ / "gnome-keyring-daemon.log");
  if (!wait_until([&] { return login_collection_ready() || !keyring_.running(); }, kStartTimeout) ||
      !keyring_.running()) {
    error_ = std::string("gnome-keyring-daemon did not offer an unlocked login keyring (") +
             (keyring_.running() ? "still running" : "exited") +
             "): " + read_text_file(dir_ / "gnome-keyring-daemon.log");
    return false;
  }
  return true;
}

bool SecretServiceSession::login_collection_ready() {
  std::string program = find_program("dbus-send");
  if (program.empty()) return false;
  auto reply_file = dir_ / "collections-reply";
  std::filesystem::remove(reply_file);
  ChildProcess query({program, "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                      "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties.Get",
                      "string:org.freedesktop.Secret.Service", "string:Collections"},
                     environment(), reply_file);
  if (query.wait(std::chrono::seconds(10)) != 0) return false;
  return read_text_file(reply_file).find("/org/freedesktop/secrets/collection/login\"") !=
         std::string::npos;
}

}  // namespace quorbly::test_support
