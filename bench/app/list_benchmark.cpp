// The real `quorbly` binary, signed in to an account with a long list of screencasts, on an Xvfb
// display with the `trayer` tray host. Prints the figures; asserts nothing.
//
//   list_benchmark [--counts 1000,10000,30000] [--window SECONDS]
//
// For each count: the development server (a process of its own) is seeded with that many
// screencasts for the account, the application starts signed in and fetches them. As soon as
// the server has sent the list the tray icon is clicked, as a person would, and the benchmark
// times each answer of the popover: open after that first click, closed after a second, open
// again after a third (the idle screen showing the whole list). It then prints the CPU the
// application used in its first SECONDS (30) from its start, its resident memory, and how long
// it took to end after SIGTERM. Goal: every answer within 0.5 s at 30,000. Run it under
// `taskset -c 0,1` to model two cores.
#include <QCoreApplication>
#include <QImage>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/web_api.h"
#include "app/lib/config.h"
#include "app/models/user_session.h"
#include "bench/app/app_windows.h"
#include "bench/app/dev_service.h"
#include "bench/app/tray_desktop.h"
#include "platform/core/qt_event_loop.h"
#include "platform/core/user_defaults.h"
#include "platform/net/keychain.h"
#include "platform/net/reachability.h"
#include "platform/net/secret_service_keychain.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quorbly::bench::answer_to_click;
using quorbly::bench::AppWindow;
using quorbly::bench::count_of;
using quorbly::bench::now_seconds;
using quorbly::bench::tray_icon;
using quorbly::test_support::ChildProcess;

namespace {

constexpr int kThumbnailsDrawn = 4;  // the newest ones, which the list shows first

// Adds `count` finished screencasts with thumbnails to the account in the server's store, as if
// they had been recorded over the years; the newest few get their thumbnail pictures.
bool seed_store(const fs::path& data, const std::string& email, int count) {
  const fs::path file = data / "store.json";
  std::ifstream in(file);
  json store = json::parse(in, nullptr, false);
  in.close();
  if (!store.is_object()) return false;
  json user_id;
  for (const auto& user : store["users"]) {
    if (user["email"] == email) user_id = user["id"];
  }
  if (user_id.is_null()) return false;
  auto& screencasts = store["screencasts"];
  std::int64_t id = store["counters"]["screencast"].get<std::int64_t>();
  for (int i = 0; i < count; ++i) {
    ++id;
    char created[32];
    std::snprintf(created, sizeof created, "20%02d-%02d-%02dT10:00:00Z", 10 + i / 4000,
                  1 + i / 300 % 12, 1 + i % 28);
    screencasts.push_back({{"id", id},
                           {"user_id", user_id},
                           {"public_token", "t" + std::to_string(id)},
                           {"created_at", created},
                           {"duration", 20 * (1 + i % 90)},
                           {"done", true},
                           {"thumbnail", true},
                           {"chunks", json::array()}});
    if (i >= count - kThumbnailsDrawn) {
      QImage picture(320, 180, QImage::Format_RGB32);
      picture.fill(QColor::fromHsv(static_cast<int>(id * 47 % 360), 120, 200));
      picture.save(QString::fromStdString((data / "thumbnails" / (std::to_string(id) + ".png"))));
    }
  }
  store["counters"]["screencast"] = id;
  std::ofstream(file) << store.dump();
  return true;
}

struct Round {
  int count = 0;
  double listed = -1;  // seconds from start until the server had sent the list
  double opened = -1, closed = -1, reopened = -1;
  double cpu = 0;
  double rss = 0;
  double quit = -1;
};

// One run of the application on an account with `count` screencasts.
std::optional<Round> run_round(int count, const fs::path& folder,
                               std::map<std::string, std::string> environment, double window) {
  const std::string email = "list" + std::to_string(count) + "@example.com";
  const fs::path service_folder = folder / ("service-" + std::to_string(count));
  {
    quorbly::bench::DevService service(service_folder);
    if (!service.is_ready()) {
      std::fprintf(stderr, "The development server did not start\n");
      return std::nullopt;
    }
    quorbly::Config::set_settings(service.settings());
    quorbly::UserSession session(platform::core::UserDefaults::standard());
    quorbly::WebAPI api(session);
    if (auto failure = quorbly::bench::sign_in_new_account(api, session, email); !failure.empty()) {
      std::fprintf(stderr, "Sign-in failed: %s\n", failure.c_str());
      return std::nullopt;
    }
    api.reachability()->stop_notifier();
  }
  if (!seed_store(service_folder / "data", email, count)) {
    std::fprintf(stderr, "Could not seed the store\n");
    return std::nullopt;
  }
  quorbly::bench::DevService service(service_folder);
  if (!service.is_ready()) {
    std::fprintf(stderr, "The seeded development server did not start\n");
    return std::nullopt;
  }
  service.write_settings_file(folder / "settings.json");
  environment["QUORBLY_SETTINGS_FILE"] = (folder / "settings.json").string();

  Round round;
  round.count = count;
  const int lists_before = count_of(service.request_log(), "GET /api/screencasts 200");
  const double started = now_seconds();
  ChildProcess app({QUORBLY_PROGRAM}, environment,
                   folder / ("quorbly-" + std::to_string(count) + ".log"));
  const pid_t pid = app.pid();
  std::optional<AppWindow> icon;
  while (!(icon = tray_icon())) {
    if (!app.running() || now_seconds() - started > 60) {
      std::fprintf(stderr, "The icon never came\n");
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (count_of(service.request_log(), "GET /api/screencasts 200") == lists_before) {
    if (!app.running() || now_seconds() - started > 120) {
      std::fprintf(stderr, "The list was never fetched\n");
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  round.listed = now_seconds() - started;
  constexpr double kTimeout = 60;
  round.opened = answer_to_click(*icon, true, kTimeout);
  if (round.opened >= 0) round.closed = answer_to_click(*icon, false, kTimeout);
  if (round.closed >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // two separate clicks
    round.reopened = answer_to_click(*icon, true, kTimeout);
  }
  while (now_seconds() - started < window && app.running())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  round.cpu = quorbly::test_support::cpu_seconds_of(pid);
  round.rss = quorbly::bench::resident_megabytes(std::to_string(pid));
  const double terminated = now_seconds();
  ::kill(pid, SIGTERM);
  if (app.wait(std::chrono::seconds(30)) != -1) round.quit = now_seconds() - terminated;
  app.stop();
  return round;
}

std::string seconds_text(double seconds) {
  if (seconds < 0) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<int> counts = {1000, 10000, 30000};
  double window = 30;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--counts") {
      counts.clear();
      std::istringstream list(args[i + 1]);
      for (std::string item; std::getline(list, item, ',');)
        counts.push_back(std::max(1, std::stoi(item)));
    }
    if (args[i] == "--window") window = std::max(1.0, std::stod(args[i + 1]));
  }

  quorbly::bench::TrayDesktop desktop(1024, 768);
  if (!desktop.error().empty() || quorbly::test_support::find_program("xdotool").empty()) {
    std::fprintf(stderr, "%s\n",
                 desktop.error().empty() ? "The benchmark needs xdotool" : desktop.error().c_str());
    return 1;
  }
  ::setenv("DISPLAY", desktop.display().c_str(), 1);  // for xdotool
  const std::map<std::string, std::string> environment = desktop.environment();

  QCoreApplication app(argc, argv);
  platform::core::QtEventLoop loop;
  platform::net::Keychain::set_standard(std::make_shared<platform::net::SecretServiceKeychain>());
  const fs::path folder = quorbly::test_support::make_temp_dir("list-benchmark");

  std::printf("A long list: clicks on the tray icon once the list is sent, %d processors\n",
              quorbly::bench::usable_processors());
  std::printf("  %8s %9s %9s %9s %9s %12s %9s %9s\n", "count", "listed s", "open s", "close s",
              "reopen s", "cpu s first", "RSS MB", "quit s");
  for (int count : counts) {
    auto round = run_round(count, folder, environment, window);
    if (!round) return 1;
    std::printf("  %8d %9.2f %9s %9s %9s %12.2f %9.1f %9s\n", round->count, round->listed,
                seconds_text(round->opened).c_str(), seconds_text(round->closed).c_str(),
                seconds_text(round->reopened).c_str(), round->cpu, round->rss,
                seconds_text(round->quit).c_str());
    std::fflush(stdout);
  }
  std::printf("  (cpu over the first %.0f s from the start; goal: every answer within 0.5 s)\n",
              window);
  return 0;
}
