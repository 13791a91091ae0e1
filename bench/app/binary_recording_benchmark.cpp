// The real `quorbly` binary recording through its popover, as a person does: a 1920x1080 Xvfb
// desktop with the `trayer` tray host, a person's desktop scene (a terminal scrolling about 45
// lines a second, a small video playing), a PulseAudio microphone, and the development server (a
// process of its own) as its web service. The account is registered and signed in beforehand,
// stored as the application keeps it. Prints each figure beside its goal; asserts nothing.
//
//   binary_recording_benchmark [--lengths 20,60,180] [--recordings N] [--rest SECONDS]
//                              [--scene desktop|square]
//
// N recordings (as many as lengths by default) in one process, their lengths taken from --lengths
// in turn. Each one: the icon clicked, the record button, Start; Stop pressed `length` seconds
// after the first chunk file appeared (the popover opened from the icon three seconds before).
// Measured:
// - link ready: from the Stop click to the last of the chunks' uploads, as the development
//   server's log times them (goal: within 1 s, also with one of two cores busy);
// - CPU-s per second recorded of the application and of the X server, from the first chunk file to
//   Stop;
// - pictures in the chunks the service received, against 30 a second of the wall clock from the
//   first chunk file to Stop (goal: at most 1 % missing);
// - chunks exported again after they were recorded (their live export gave up or was not whole),
//   inferred from the application's trace: a chunk other than the last whose export step took over
//   2 s (goal: none);
// - the popover's opening during the recording, from the click on the icon to the window mapped
//   (twice per recording: halfway, and before Stop; goal: within 0.3 s);
// - memory: the application's peak (VmHWM) after each recording (goal: 150 MB in a 10-minute 1080p
//   recording) and its resident memory at rest, --rest SECONDS (10) after each recording's share
//   screen was closed (goal: at most 50 MB after each of 5 recordings).
// Model two cores with one kept busy as: taskset -c 6,7 ... beside `taskset -c 7 yes >/dev/null`.
#include <QCoreApplication>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/models/screencast.h"
#include "bench/app/app_windows.h"
#include "bench/app/dev_service.h"
#include "bench/app/log_watcher.h"
#include "bench/app/tray_desktop.h"
#include "bench/scene/desktop_scene.h"
#include "platform/core/qt_event_loop.h"
#include "platform/media/media_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_audio_server.h"

namespace fs = std::filesystem;
namespace bench = quorbly::bench;
using bench::now_seconds;

namespace {

// The goals.
constexpr double kLinkReadySeconds = 1.0;
constexpr double kMostMissing = 0.01;
constexpr double kPopoverSeconds = 0.3;
constexpr double kPeakMegabytes = 150;
constexpr double kRestMegabytes = 50;

const char* met(bool held) {
  return held ? "met" : "missed";
}

// A number field of /proc/<pid>/status in megabytes ("VmHWM:", "VmRSS:").
double status_megabytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0;
}

std::vector<double> parse_lengths(const std::string& text) {
  std::vector<double> lengths;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) lengths.push_back(std::max(5.0, std::stod(item)));
  }
  return lengths;
}

std::set<fs::path> chunk_files(const fs::path& captures) {
  std::set<fs::path> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(captures, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().extension() == ".mov") found.insert(it->path());
  }
  return found;
}

// Pictures in the chunks the service stored for a screencast (the newest file of each number).
int pictures_received(const fs::path& data, const std::string& screencast) {
  std::map<int, fs::path> newest;
  std::error_code error;
  for (auto it = fs::directory_iterator(data / "chunks" / screencast, error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    const int number = std::atoi(it->path().filename().c_str());
    auto [at, inserted] = newest.emplace(number, it->path());
    if (!inserted && fs::last_write_time(it->path()) > fs::last_write_time(at->second))
      at->second = it->path();
  }
  int pictures = 0;
  for (const auto& [number, file] : newest) {
    auto packets = platform::media::MediaProbe::packets(file);
    if (!packets) continue;
    pictures += static_cast<int>(std::count_if(packets->begin(), packets->end(), [](auto& p) {
      return p.type == platform::media::MediaType::video;
    }));
  }
  return pictures;
}

// One recording's figures.
struct Recording {
  std::string failure;  // empty when it went through
  double length = 0;
  double link_ready = -1;  // Stop click to the last chunk's upload logged
  double app_cpu = 0;      // CPU-s per second recorded
  double x_cpu = 0;
  int pictures = 0;
  int expected = 0;
  int chunks = 0;
  int exported_again = 0;
  std::vector<double> popover_opening;  // seconds, click to mapped
  double peak = 0;                      // VmHWM, MB
  double rest = 0;                      // VmRSS at rest after it, MB
  double missing() const {
    return expected > 0 ? 1.0 - static_cast<double>(pictures) / expected : 1.0;
  }
};

class PopoverDriver {
 public:
  PopoverDriver(pid_t app, pid_t x_server, const fs::path& app_log, const fs::path& service_log,
                fs::path service_data, fs::path captures, double rest)
      : app_(app),
        x_server_(x_server),
        app_log_(app_log),
        service_log_(service_log),
        service_data_(std::move(service_data)),
        captures_(std::move(captures)),
        rest_(rest) {}

  Recording record(double length) {
    Recording run;
    run.length = length;
    const auto icon = bench::tray_icon();
    if (!icon) return failed(run, "no tray icon");
    if (!open_popover(*icon, bench::kIdleHeight)) return failed(run, "no idle screen");
    bench::click_at(*bench::popover(), bench::kRecordButton);
    if (!wait_for_height(bench::kChooseInputHeight, 10))
      return failed(run, "no input choice screen");
    const auto before = chunk_files(captures_);
    const std::size_t app_lines = app_log_.size();
    const std::size_t service_lines = service_log_.size();
    bench::click_at(*bench::popover(), bench::kStartRecordingButton);
    if (!wait([&] { return chunk_files(captures_).size() > before.size(); }, 60))
      return failed(run, "no chunk file was written");
    const double began = now_seconds();
    const double app_cpu = quorbly::test_support::cpu_seconds_of(app_);
    const double x_cpu = quorbly::test_support::cpu_seconds_of(x_server_);
    wait([] { return !bench::popover_shown(); }, 20);

    // Halfway, the popover opened and closed again, as a person looks at the time.
    wait_until(began + length / 2 - 1);
    if (const double opening = bench::answer_to_click(*icon, true, 30); opening >= 0) {
      run.popover_opening.push_back(opening);
      wait_until(now_seconds() + 1);
      bench::answer_to_click(*icon, false, 30);
    }
    // Opened again before Stop, the pointer waiting on Stop.
    wait_until(began + length - 3);
    const double opening = bench::answer_to_click(*icon, true, 30);
    if (opening < 0 || !wait_for_height(bench::kRecordingHeight, 10))
      return failed(run, "no recording screen");
    run.popover_opening.push_back(opening);
    const auto popover = bench::popover();
    if (!popover) return failed(run, "the popover closed");
    bench::output_of("xdotool mousemove --sync " +
                     std::to_string(popover->x + bench::kStopButton.x) + " " +
                     std::to_string(popover->y + bench::kStopButton.y));
    wait_until(began + length);
    bench::output_of("xdotool click 1");
    const double stopped = now_seconds();
    run.app_cpu = (quorbly::test_support::cpu_seconds_of(app_) - app_cpu) / (stopped - began);
    run.x_cpu = (quorbly::test_support::cpu_seconds_of(x_server_) - x_cpu) / (stopped - began);

    // The link is ready once every chunk is uploaded: the final one names how many there are,
    // and they may arrive in any order.
    std::string screencast;
    const bool uploaded = wait(
        [&] {
          std::map<int, double> chunks;  // number: when it was stored
          int last = 0;
          for (const auto& line : service_log_.lines(service_lines)) {
            std::istringstream fields(line.text);
            double stamp = 0;
            std::string method, path, chunk_word, final_word;
            int status = 0, number = 0;
            fields >> stamp >> method >> path >> status >> chunk_word >> number >> final_word;
            if (chunk_word != "chunk" || status != 200 || number <= 0) continue;
            chunks[number] = stamp;
            if (final_word == "final") last = number;
            // /api/screencasts/<id>/video_chunks.json
            const auto start = std::string("/api/screencasts/").size();
            screencast = path.substr(start, path.find('/', start) - start);
          }
          if (last == 0 || static_cast<int>(chunks.size()) < last) return false;
          double latest = 0;
          for (const auto& [number, stamp] : chunks)
            latest = std::max(latest, stamp);
          run.link_ready = latest - stopped;
          return true;
        },
        600);
    if (!uploaded) return failed(run, "the last chunk was never uploaded");
    run.pictures = pictures_received(service_data_, screencast);
    run.expected = static_cast<int>((stopped - began) * 30 + 0.5);
    count_exports(run, app_lines);

    // The share screen opens by itself; back to the idle screen (answering the question the first
    // return asks), and the popover closed.
    if (!wait([] { return bench::popover_shown(); }, 30)) return failed(run, "no share screen");
    wait_until(now_seconds() + 1);
    bench::click_at(*bench::popover(), bench::kBackButton);
    if (wait([] { return bench::alert().has_value(); }, 5)) {
      const auto question = bench::alert();
      bench::click_at(*question, {question->width - 52, question->height - 24});  // No
      wait([] { return !bench::alert().has_value(); }, 10);
    }
    if (!wait_for_height(bench::kIdleHeight, 10)) return failed(run, "no idle screen after it");
    bench::answer_to_click(*icon, false, 30);
    wait_until(now_seconds() + rest_);
    run.peak = status_megabytes(app_, "VmHWM:");
    run.rest = status_megabytes(app_, "VmRSS:");
    return run;
  }

 private:
  Recording& failed(Recording& run, const std::string& why) {
    run.failure = why;
    return run;
  }

  // Waits in real time until `done` holds, up to `timeout` seconds; whether it held.
  bool wait(const std::function<bool()>& done, double timeout) {
    const double until = now_seconds() + timeout;
    while (!done()) {
      if (now_seconds() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  void wait_until(double when) {
    while (now_seconds() < when)
      std::this_thread::sleep_for(std::chrono::milliseconds(
          std::clamp(static_cast<int>((when - now_seconds()) * 1000), 1, 50)));
  }
  bool wait_for_height(int height, double timeout) {
    return wait(
        [&] {
          const auto shown = bench::popover();
          return shown && shown->height == height;
        },
        timeout);
  }
  bool open_popover(const bench::AppWindow& icon, int height) {
    return bench::answer_to_click(icon, true, 30) >= 0 && wait_for_height(height, 10);
  }

  // Chunks other than the last whose export step ("<n> - Encoding" to "<n> - Done encoding" in the
  // trace) took over 2 s: exported again after they were recorded.
  void count_exports(Recording& run, std::size_t from) {
    std::map<int, std::pair<double, double>> steps;
    for (const auto& line : app_log_.lines(from)) {
      const std::string& text = line.text;  // "\"3 - Encoding\""
      if (text.size() < 3 || text[0] != '"') continue;
      const int number = std::atoi(text.c_str() + 1);
      if (number <= 0) continue;
      if (text.find(" - Encoding\"") != std::string::npos) steps[number].first = line.seen;
      if (text.find(" - Done encoding\"") != std::string::npos) steps[number].second = line.seen;
    }
    run.chunks = static_cast<int>(steps.size());
    for (const auto& [number, step] : steps) {
      if (number != run.chunks && step.second - step.first > 2.0) ++run.exported_again;
    }
  }

  pid_t app_;
  pid_t x_server_;
  bench::LogWatcher app_log_;
  bench::LogWatcher service_log_;
  fs::path service_data_;
  fs::path captures_;
  double rest_;
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<double> lengths{20, 60, 180};
  int recordings = 0;
  double rest = 10;
  std::string scene_name = "desktop";
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--lengths")
      lengths = parse_lengths(args[++i]);
    else if (args[i] == "--recordings")
      recordings = std::max(1, std::stoi(args[++i]));
    else if (args[i] == "--rest")
      rest = std::max(0.0, std::stod(args[++i]));
    else if (args[i] == "--scene")
      scene_name = args[++i];
  }
  const auto scene = bench::scene_named(scene_name);
  if (lengths.empty() || !scene) {
    std::fprintf(stderr, "--lengths takes seconds such as 20,60,180; --scene desktop or square\n");
    return 1;
  }
  if (recordings == 0) recordings = static_cast<int>(lengths.size());

  bench::TrayDesktop desktop(1920, 1080);
  if (!desktop.error().empty()) {
    std::fprintf(stderr, "%s\n", desktop.error().c_str());
    return 1;
  }
  ::setenv("DISPLAY", desktop.display().c_str(), 1);  // for xdotool
  quorbly::test_support::PulseAudioServer pulse;
  if (!pulse.is_ready()) {
    std::fprintf(stderr, "PulseAudio did not start\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  platform::core::QtEventLoop loop;
  const fs::path folder = quorbly::test_support::make_temp_dir("binary-recording-benchmark");
  const quorbly::bench::ScreenContent content(*scene, desktop.display(), folder / "scene");
  if (!content.error().empty()) {
    std::fprintf(stderr, "%s\n", content.error().c_str());
    return 1;
  }

  bench::DevService service(folder / "service");
  if (!service.is_ready()) {
    std::fprintf(stderr, "The development server did not start\n");
    return 1;
  }
  if (auto failure =
          service.sign_in_installed_application("recording@example.com", folder / "settings.json");
      !failure.empty()) {
    std::fprintf(stderr, "Sign-in failed: %s\n", failure.c_str());
    return 1;
  }
  auto environment = desktop.environment();
  environment["QUORBLY_SETTINGS_FILE"] = (folder / "settings.json").string();
  environment["PULSE_SERVER"] = pulse.server();
  environment["XDG_SESSION_TYPE"] = "x11";

  const fs::path app_log = folder / "quorbly.log";
  const int lists_before = bench::count_of(service.request_log(), "GET /api/screencasts 200");
  quorbly::test_support::ChildProcess quorbly_process({QUORBLY_PROGRAM}, environment, app_log);
  if (!quorbly::test_support::wait_until(
          [&] {
            return bench::tray_icon().has_value() &&
                   bench::count_of(service.request_log(), "GET /api/screencasts 200") >
                       lists_before;
          },
          std::chrono::seconds(60))) {
    std::fprintf(stderr, "The application did not show its icon signed in\n%s\n",
                 quorbly::test_support::read_text_file(app_log).c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));  // the end of the launch

  std::printf(
      "The quorbly binary recording through its popover: 1920x1080 (%s), a microphone, %d "
      "processors, load average %s\n",
      bench::name_of(*scene), bench::usable_processors(), load_average().c_str());
  std::printf("  %3s %7s %10s %8s %8s %9s %9s %8s %9s %12s %8s %8s\n", "#", "length", "link s",
              "cpu s/s", "X cpu/s", "pictures", "expected", "missing", "again", "popover s",
              "peak MB", "rest MB");
  std::fflush(stdout);
  PopoverDriver driver(quorbly_process.pid(), desktop.x_server_pid(), app_log,
                       folder / "service" / "devserver.log", folder / "service" / "data",
                       quorbly::Screencast::captures_folder(), rest);
  std::vector<Recording> runs;
  for (int i = 0; i < recordings; ++i) {
    const double length = lengths[static_cast<size_t>(i) % lengths.size()];
    Recording run = driver.record(length);
    runs.push_back(run);
    if (!run.failure.empty()) {
      std::printf("  %3d %7.0f  failed: %s\n%s\n", i + 1, length, run.failure.c_str(),
                  quorbly::test_support::read_text_file(app_log).c_str());
      break;
    }
    std::string openings;
    for (double seconds : run.popover_opening) {
      char text[16];
      std::snprintf(text, sizeof text, "%s%.2f", openings.empty() ? "" : "/", seconds);
      openings += text;
    }
    std::printf("  %3d %7.0f %10.2f %8.2f %8.2f %9d %9d %7.2f%% %4d of %-2d %12s %8.1f %8.1f\n",
                i + 1, length, run.link_ready, run.app_cpu, run.x_cpu, run.pictures, run.expected,
                run.missing() * 100, run.exported_again, run.chunks, openings.c_str(), run.peak,
                run.rest);
    std::fflush(stdout);
  }

  // Each goal beside its figure.
  std::printf("\nGoals\n");
  double worst_link = 0, worst_missing = -1, worst_popover = 0, worst_rest = 0, peak = 0;
  int exported_again = 0;
  for (const Recording& run : runs) {
    if (!run.failure.empty()) continue;
    worst_link = std::max(worst_link, run.link_ready);
    worst_missing = std::max(worst_missing, run.missing());
    for (double opening : run.popover_opening)
      worst_popover = std::max(worst_popover, opening);
    worst_rest = std::max(worst_rest, run.rest);
    peak = std::max(peak, run.peak);
    exported_again += run.exported_again;
  }
  const bool complete = !runs.empty() && runs.back().failure.empty();
  std::printf("  link ready after Stop, worst %.2f s (goal: at most %.1f s): %s\n", worst_link,
              kLinkReadySeconds, met(complete && worst_link <= kLinkReadySeconds));
  std::printf("  pictures missing, worst %.2f %% (goal: at most %.0f %%): %s\n",
              worst_missing * 100, kMostMissing * 100,
              met(complete && worst_missing <= kMostMissing));
  std::printf("  chunks exported again after they were recorded: %d (goal: none): %s\n",
              exported_again, met(complete && exported_again == 0));
  std::printf("  popover opening during a recording, worst %.2f s (goal: at most %.1f s): %s\n",
              worst_popover, kPopoverSeconds, met(complete && worst_popover <= kPopoverSeconds));
  std::printf(
      "  peak memory (VmHWM) %.1f MB (goal: at most %.0f MB in a 10-minute recording; the longest "
      "here is %.0f s): %s\n",
      peak, kPeakMegabytes, *std::max_element(lengths.begin(), lengths.end()),
      met(complete && peak <= kPeakMegabytes));
  std::printf("  memory at rest after each recording, worst %.1f MB (goal: at most %.0f MB): %s\n",
              worst_rest, kRestMegabytes, met(complete && worst_rest <= kRestMegabytes));
  if (content.scene_cpu_seconds() > 0) {
    std::printf("  (the desktop scene itself used %.1f CPU-s in all)\n",
                content.scene_cpu_seconds());
  }
  return complete ? 0 : 1;
}
