#include "bench/app/dev_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "app/api/web_api.h"
#include "app/lib/notifications.h"
#include "app/models/user.h"
#include "app/models/user_session.h"
#include "platform/core/notification_center.h"
#include "platform/core/user_defaults.h"
#include "platform/net/keychain.h"
#include "platform/net/secret_service_keychain.h"

namespace quorbly::bench {

namespace fs = std::filesystem;

namespace {

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

DevService::DevService(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder_ / "data");
  port_ = test_support::free_tcp_port();
  process_ = test_support::ChildProcess({QUORBLY_DEVSERVER_PROGRAM, "--port", std::to_string(port_),
                                         "--data", (folder_ / "data").string()},
                                        {}, folder_ / "devserver.log");
  // The wait also ends when the server exits, and the second running() check keeps a server that
  // died at start from counting as ready.
  ready_ = test_support::wait_until([&] { return accepts(port_) || !process_.running(); }) &&
           process_.running();
}

std::string DevService::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Starts from the built settings and sends both development and production traffic to the local
// server's address and port.
ServiceSettings DevService::settings() const {
  ServiceSettings settings = Config::build_settings();
  settings.development = true;
  settings.development_base_address = base_url();
  settings.production_hostname = "127.0.0.1";
  settings.production_port = port_;
  Config::use_development_server(settings);
  return settings;
}

void DevService::write_settings_file(const fs::path& path) const {
  // Written by hand; base_url holds only fixed text and digits, so nothing in it needs escaping.
  std::ofstream(path) << R"({"development": true, "development_base_address": ")" << base_url()
                      << R"(", "production_hostname": "127.0.0.1", "production_port": )" << port_
                      << "}\n";
}

std::string DevService::sign_in_installed_application(const std::string& email,
                                                      const fs::path& settings_file) const {
  // Settings and the standard keychain are set before the session and API are made over the
  // standard user defaults; the settings file is written only after a sign-in without failure.
  Config::set_settings(settings());
  platform::net::Keychain::set_standard(std::make_shared<platform::net::SecretServiceKeychain>());
  UserSession session(platform::core::UserDefaults::standard());
  WebAPI api(session);
  if (std::string failure = sign_in_new_account(api, session, email); !failure.empty())
    return failure;
  write_settings_file(settings_file);
  return {};
}

std::string DevService::request_log() const {
  return read_file(folder_ / "devserver.log");
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // A short tick wakes the loop for conditions that other threads change without posting.
  QTimer tick;
  // WaitForMoreEvents blocks until an event arrives; the 5 ms timer wakes it, so done() and the
  // deadline are checked again at least that often.
  tick.start(5);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

std::string sign_in_new_account(WebAPI& api, UserSession& session, const std::string& email) {
  const std::string password = "benchmark-password";
  bool answered = false;
  std::string failure;
  api.regsiter_with_email_and_pass(
      "Bench", email, password,
      [&](bool success, std::shared_ptr<User> user, const std::vector<std::string>& errors) {
        answered = true;
        if (!success || !user) {
          // Errors are joined after the reason, as in "registration refused: e1: e2"; an answer
          // with success but no user gives the bare reason.
          failure = "registration refused";
          for (const auto& error : errors)
            failure += ": " + error;
          return;
        }
        user->set_password(password);
        // A value returned by authenticated is the refusal, taken as the failure.
        if (auto refused = session.authenticated(user, nullptr)) failure = *refused;
      });
  if (!pump_until([&] { return answered; }, std::chrono::seconds(30)))
    return "the web service did not answer";
  // UserLoggedIn is posted only when registration and authentication both went through.
  if (failure.empty()) platform::core::post(UserLoggedIn);
  return failure;
}

int usable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ::sched_getaffinity(0, sizeof allowed, &allowed);
  // Counts the processors this process may run on: under taskset -c 6,7 this is 2.
  return CPU_COUNT(&allowed);
}

double now_seconds() {
  // Seconds on the steady clock from an unspecified epoch, so only differences mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// A number field of /proc/<pid>/status, such as "VmRSS:".
double status_field(const std::string& pid, const std::string& field) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    // The field must begin the line; stod skips the spaces and stops at " kB". A missing file or
    // field gives 0.
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size()));
  }
  return 0;
}

}  // namespace

double resident_megabytes(const std::string& pid) {
  // The kB figure in MB: 204800 kB gives 200.
  return status_field(pid, "VmRSS:") / 1024.0;
}

int thread_count() {
  // Threads of this very process, read from /proc/self/status.
  return static_cast<int>(status_field("self", "Threads:"));
}

}  // namespace quorbly::bench
