// The real `quorbly` binary, signed in, on an Xvfb display with the `trayer` tray host, beside a
// floor measured in the same run: a minimal Qt program that shows the same icon in the tray and
// does nothing else. Prints the figures and their ratios; asserts nothing.
//
//   app_benchmark [--rounds R] [--idle SECONDS] [--settle SECONDS] [--cold]
//
// Start-up: the time from the process's start to its icon docked in the tray, the best and the
// median of R rounds (5); with --cold, first one start of each with the page cache dropped before
// it (as after a reboot; needs root). Idle cost: CPU (share of one core) and resident memory of
// both programs running side by side, over SECONDS (120), read from /proc/<pid>/stat and status:
// first with nothing open, then with the application's popover opened by a click on its icon.
// Each starts once the application has settled: --settle SECONDS (10) after it signed in (its list
// fetched) and after the popover opened, so that the end of the launch (the sign-in's last
// requests, worker threads ending after their last task) is not counted as rest.
// Goals: start-up within 1.5 times the floor's at the median; with the popover closed, 0.000 % of a
// core over 120 s. Run it under `taskset -c 0,1` to model two cores.
//
// The session is seeded as the application keeps it: an account registered with the development
// server (a process of its own) and signed in through the application's session, stored in
// gnome-keyring on a private D-Bus session bus and in the settings under its own XDG folders.
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/app_windows.h"
#include "bench/app/dev_service.h"
#include "bench/app/tray_desktop.h"
#include "platform/core/autostart_entry.h"
#include "platform/core/bundle_info.h"
#include "platform/core/qt_event_loop.h"
#include "tests/support/child_process.h"
#include "tests/support/x11_tray.h"

namespace fs = std::filesystem;
using quorbly::bench::count_of;
using quorbly::bench::now_seconds;
using quorbly::test_support::ChildProcess;
using quorbly::test_support::shows_docked_tray_icon;

namespace {

constexpr const char* kFloorClass = "app_benchmark";

// The floor: a Qt program that shows the status icon's image in the tray and waits.
int tray_child(const std::string& icon) {
  static int argc = 1;
  static char name[] = "app_benchmark";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QSystemTrayIcon tray(QIcon(QString::fromStdString(icon)));
  tray.show();
  return app.exec();
}

std::string self() {
  return platform::core::AutostartEntry::running_executable().value_or(fs::path()).string();
}

// Starts a program and waits, polling the display every 2 ms, until its icon is docked; the
// seconds that took, or a negative number when it never came.
double start_until_docked(ChildProcess& process, const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment,
                          const fs::path& log, const std::string& display,
                          const std::string& wm_class) {
  const double started = now_seconds();
  process = ChildProcess(argv, environment, log);
  while (!shows_docked_tray_icon(display, wm_class)) {
    if (!process.running() || now_seconds() - started > 60) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return now_seconds() - started;
}

void stop_and_wait_undocked(ChildProcess& process, const std::string& display,
                            const std::string& wm_class) {
  process.stop();
  quorbly::test_support::wait_until([&] { return !shows_docked_tray_icon(display, wm_class); },
                                    std::chrono::seconds(10));
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Idle {
  double cpu_percent = 0;
  double rss_start = 0;
  double rss_end = 0;
  double rss_peak = 0;
};

// Empties the page cache, as a reboot would: the next start reads every library from the disk.
// False when this process may not (it needs root).
bool drop_page_cache() {
  ::sync();
  std::ofstream control("/proc/sys/vm/drop_caches");
  control << "3\n";
  control.flush();
  return static_cast<bool>(control);
}

// The CPU and memory of each process over `seconds`, sampling the memory every second.
std::vector<Idle> measure_idle(const std::vector<pid_t>& pids, double seconds, double& wall) {
  std::vector<Idle> idle(pids.size());
  std::vector<double> cpu_start(pids.size());
  for (size_t i = 0; i < pids.size(); ++i) {
    cpu_start[i] = quorbly::test_support::cpu_seconds_of(pids[i]);
    idle[i].rss_start = idle[i].rss_peak =
        quorbly::bench::resident_megabytes(std::to_string(pids[i]));
  }
  const double started = now_seconds();
  while (now_seconds() - started < seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (size_t i = 0; i < pids.size(); ++i) {
      idle[i].rss_peak =
          std::max(idle[i].rss_peak, quorbly::bench::resident_megabytes(std::to_string(pids[i])));
    }
  }
  wall = now_seconds() - started;
  for (size_t i = 0; i < pids.size(); ++i) {
    idle[i].cpu_percent =
        (quorbly::test_support::cpu_seconds_of(pids[i]) - cpu_start[i]) / wall * 100;
    idle[i].rss_end = quorbly::bench::resident_megabytes(std::to_string(pids[i]));
  }
  return idle;
}

void print_idle(const char* title, const std::vector<Idle>& idle, double wall, bool still_running,
                bool with_goal) {
  std::printf("\nIdle, signed in, %s, over %.0f s (once settled)\n", title, wall);
  std::printf("  %-10s %12s %12s %12s %12s\n", "", "cpu % core", "RSS start MB", "RSS end MB",
              "RSS peak MB");
  const char* names[2] = {"quorbly", "floor"};
  for (size_t i = 0; i < 2; ++i) {
    std::printf("  %-10s %12.3f %12.1f %12.1f %12.1f\n", names[i], idle[i].cpu_percent,
                idle[i].rss_start, idle[i].rss_end, idle[i].rss_peak);
  }
  std::printf("  ratio quorbly/floor: memory %.2f%s\n",
              idle[0].rss_end / std::max(0.001, idle[1].rss_end),
              still_running ? "" : " (the application had ended)");
  // Shown to three places, 0.000 % is less than 0.0005 % of a core.
  if (with_goal) {
    std::printf("  quorbly's CPU at rest %.3f %% of a core (goal: 0.000 %% over 120 s): %s\n",
                idle[0].cpu_percent,
                idle[0].cpu_percent < 0.0005 && wall >= 119 ? "met" : "missed");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--child-tray") return tray_child(args[1]);
  int rounds = 5;
  double idle_seconds = 120;
  double settle_seconds = 10;
  bool cold = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--cold") cold = true;
    if (i + 1 == args.size()) break;
    if (args[i] == "--rounds") rounds = std::max(1, std::stoi(args[i + 1]));
    if (args[i] == "--idle") idle_seconds = std::max(1.0, std::stod(args[i + 1]));
    if (args[i] == "--settle") settle_seconds = std::max(0.0, std::stod(args[i + 1]));
  }

  quorbly::bench::TrayDesktop desktop(1024, 768);
  if (!desktop.error().empty()) {
    std::fprintf(stderr, "%s\n", desktop.error().c_str());
    return 1;
  }
  std::map<std::string, std::string> environment = desktop.environment();

  QCoreApplication app(argc, argv);
  platform::core::QtEventLoop loop;
  const fs::path folder = quorbly::test_support::make_temp_dir("app-benchmark");
  quorbly::bench::DevService service(folder / "service");
  if (!service.is_ready()) {
    std::fprintf(stderr, "The development server did not start\n");
    return 1;
  }
  if (auto failure =
          service.sign_in_installed_application("idle@example.com", folder / "settings.json");
      !failure.empty()) {
    std::fprintf(stderr, "Sign-in failed: %s\n", failure.c_str());
    return 1;
  }
  environment["QUORBLY_SETTINGS_FILE"] = (folder / "settings.json").string();
  const std::vector<std::string> quorbly_program{QUORBLY_PROGRAM};
  const std::vector<std::string> floor_program{
      self(), "--child-tray",
      platform::core::BundleInfo::resources_path() + "/images/menu_icon.svg"};

  if (cold) {
    std::printf("Cold start-up to the icon in the tray (the page cache dropped before each)\n");
    const struct {
      const char* name;
      const std::vector<std::string>& program;
      const char* wm_class;
    } programs[] = {{"quorbly", quorbly_program, "quorbly"}, {"floor", floor_program, kFloorClass}};
    for (const auto& program : programs) {
      if (!drop_page_cache()) {
        std::printf("  not measured: dropping the page cache needs root\n");
        break;
      }
      ChildProcess process;
      const double seconds =
          start_until_docked(process, program.program, environment,
                             folder / (std::string("cold-") + program.name + ".log"),
                             desktop.display(), program.wm_class);
      stop_and_wait_undocked(process, desktop.display(), program.wm_class);
      std::printf("  %-10s %10.3f s\n", program.name, seconds);
    }
    std::fflush(stdout);
  }

  std::printf("Start-up to the icon in the tray, %d rounds, %d processors\n", rounds,
              quorbly::bench::usable_processors());
  std::vector<double> ours;
  std::vector<double> floor;
  for (int round = 0; round < rounds; ++round) {
    ChildProcess process;
    const double a = start_until_docked(process, quorbly_program, environment,
                                        folder / "quorbly.log", desktop.display(), "quorbly");
    stop_and_wait_undocked(process, desktop.display(), "quorbly");
    const double b = start_until_docked(process, floor_program, environment, folder / "floor.log",
                                        desktop.display(), kFloorClass);
    stop_and_wait_undocked(process, desktop.display(), kFloorClass);
    if (a < 0 || b < 0) {
      std::printf("  round %d: an icon never came (quorbly %.2f, floor %.2f)\n", round + 1, a, b);
      continue;
    }
    ours.push_back(a);
    floor.push_back(b);
  }
  if (!ours.empty()) {
    std::printf("  %-10s %10s %10s\n", "", "best s", "median s");
    std::printf("  %-10s %10.3f %10.3f\n", "quorbly", *std::min_element(ours.begin(), ours.end()),
                median(ours));
    std::printf("  %-10s %10.3f %10.3f\n", "floor", *std::min_element(floor.begin(), floor.end()),
                median(floor));
    const double median_ratio = median(ours) / median(floor);
    std::printf(
        "  ratio quorbly/floor: %.2f best, %.2f median (goal: at most 1.50 at the median): %s\n",
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(floor.begin(), floor.end()),
        median_ratio, median_ratio <= 1.5 ? "met" : "missed");
  }
  std::fflush(stdout);

  // Idle: both running side by side, the application signed in with the popover closed.
  const int lists_before = count_of(service.request_log(), "GET /api/screencasts 200");
  ChildProcess quorbly_process;
  ChildProcess floor_process;
  if (start_until_docked(quorbly_process, quorbly_program, environment, folder / "idle.log",
                         desktop.display(), "quorbly") < 0 ||
      start_until_docked(floor_process, floor_program, environment, folder / "idle-floor.log",
                         desktop.display(), kFloorClass) < 0) {
    std::fprintf(stderr, "An icon never came for the idle run\n");
    return 1;
  }
  // Signed in once its list has been fetched; then it settles.
  if (!quorbly::test_support::wait_until(
          [&] {
            return count_of(service.request_log(), "GET /api/screencasts 200") > lists_before;
          },
          std::chrono::seconds(30))) {
    std::fprintf(stderr, "The application did not sign in\n");
    return 1;
  }
  const auto settle = std::chrono::duration<double>(settle_seconds);
  std::this_thread::sleep_for(settle);
  const std::vector<pid_t> pids{quorbly_process.pid(), floor_process.pid()};
  double wall = 0;
  auto idle = measure_idle(pids, idle_seconds, wall);
  print_idle("popover closed", idle, wall, quorbly_process.running(), true);

  // The popover open on the list, as a person leaves it after a look.
  ::setenv("DISPLAY", desktop.display().c_str(), 1);  // for xdotool
  const auto icon = quorbly::bench::tray_icon();
  if (!icon || quorbly::bench::answer_to_click(*icon, true, 30) < 0) {
    std::printf("\nIdle with the popover open: not measured (it did not open)\n");
    return 0;
  }
  std::this_thread::sleep_for(settle);
  idle = measure_idle(pids, idle_seconds, wall);
  print_idle("popover open", idle, wall, quorbly_process.running(), false);
  return 0;
}
