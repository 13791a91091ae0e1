/*
 * Runs gnome-keyring's Secret Service on a private session bus in a temporary folder, once per
 * process through shared(). The constructor starts the bus, then the keyring daemon, and waits for
 * the unlocked login collection. Only then does it point this process's DBUS_SESSION_BUS_ADDRESS
 * at the bus; on a failure error_ says why and the process environment is left alone. lock(),
 * is_locked() and the prompter's start all ask the daemons through the same bus_. The destructor
 * stops the prompter, the keyring and the bus in that order, then removes the folder.
 */
#include "tests/support/secret_service_session.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quorbly::test_support {

namespace {

constexpr auto kKeyringStartTimeout = std::chrono::seconds(30);

}  // namespace

SecretServiceSession& SecretServiceSession::shared() {
  // A function-local static, built on the first call (thread-safely, as C++ guarantees) and
  // destroyed at process exit.
  static SecretServiceSession session;
  return session;
}

SecretServiceSession::SecretServiceSession() : dir_(make_temp_dir("secret-service")) {
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::create_directories(dir_ / "runtime");
  ::chmod((dir_ / "runtime").c_str(), 0700);
  // The process is pointed at the bus only after both daemons are up, so on a failure it keeps its
  // own session bus.
  if (!start_bus() || !start_keyring()) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
}

SecretServiceSession::~SecretServiceSession() {
  prompter_.stop();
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
  // No service folders: the system's session services would otherwise start a second, locked
  // keyring daemon behind our back.
  bus_address_ = PrivateSessionBus::address_in(dir_);
  // environment() already carries the address set on the line above.
  bus_ = PrivateSessionBus(dir_, environment());
  error_ = bus_.error();
  return error_.empty();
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
  { std::ofstream(password_file) << kKeyringPassword; }
  ::chmod(password_file.c_str(), 0600);
  // sh -c takes the words after its script as $0 and $1, here the daemon and the password file.
  // exec replaces the shell, so the child's pid is the daemon's and stopping the child stops the
  // daemon. The password file's stream was closed by its own block, so the bytes are on disk
  // before the daemon reads them.
  keyring_ = ChildProcess(
      {"/bin/sh", "-c", "exec \"$0\" --foreground --unlock --components=secrets < \"$1\"", program,
       password_file.string()},
      environment(), dir_ / "gnome-keyring-daemon.log");
  // Ends early if the daemon exits. In that case the message reads "gnome-keyring-daemon did not
  // offer an unlocked login keyring (exited): " followed by the daemon's log.
  if (!wait_until([&] { return login_collection_ready() || !keyring_.running(); },
                  kKeyringStartTimeout) ||
      !keyring_.running()) {
    error_ = std::string("gnome-keyring-daemon did not offer an unlocked login keyring (") +
             (keyring_.running() ? "still running" : "exited") +
             "): " + read_text_file(dir_ / "gnome-keyring-daemon.log");
    return false;
  }
  return true;
}

bool SecretServiceSession::login_collection_ready() {
  auto reply = bus_.call({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                          "org.freedesktop.DBus.Properties.Get",
                          "string:org.freedesktop.Secret.Service", "string:Collections"});
  // The closing quote makes the match exact, so a collection path that only starts with .../login
  // does not count.
  return reply && reply->find("/org/freedesktop/secrets/collection/login\"") != std::string::npos;
}

bool SecretServiceSession::lock() {
  // True only when the Lock call got a reply and the collection then reads as locked.
  return bus_.call({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                    "org.freedesktop.Secret.Service.Lock",
                    "array:objpath:/org/freedesktop/secrets/collection/login"})
             .has_value() &&
         is_locked();
}

bool SecretServiceSession::is_locked() {
  auto reply =
      bus_.call({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets/collection/login",
                 "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Collection",
                 "string:Locked"});
  // A failed call gives false, the same as an unlocked collection.
  return reply && reply->find("boolean true") != std::string::npos;
}

bool SecretServiceSession::start_prompter(const std::string& display) {
  const std::filesystem::path program = "/usr/libexec/gcr-prompter";
  // Without the program installed, nothing is started and the result is false.
  if (!std::filesystem::exists(program)) return false;
  // Any earlier prompter is stopped first, so only one tries to take the name.
  prompter_.stop();
  auto environment = this->environment();
  // Only the prompter's copy of the environment gets the display; environment() itself keeps
  // DISPLAY empty.
  environment["DISPLAY"] = display;
  environment["GCR_PERSIST"] = "1";  // no quitting after some seconds without a prompt
  prompter_ = ChildProcess({program.string()}, environment, dir_ / "gcr-prompter.log");
  // Waits until the prompter owns its bus name or exits; the trailing running() check turns an
  // exit into false.
  return wait_until(
             [&] {
               auto reply = bus_.call({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.NameHasOwner",
                                       "string:org.gnome.keyring.SystemPrompter"});
               return !prompter_.running() ||
                      (reply && reply->find("boolean true") != std::string::npos);
             },
             kKeyringStartTimeout) &&
         prompter_.running();
}

void SecretServiceSession::stop_prompter() {
  prompter_.stop();
}

}  // namespace quorbly::test_support
