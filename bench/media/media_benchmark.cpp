// Capture and export of Quorbly's media layer beside the FFmpeg command-line tool doing the same
// work in the same run, on the same cores. Prints the figures and their ratios; asserts nothing.
//
//   media_benchmark [--seconds S] [--cores N] [--rounds R] [--load L] [--size 720p|1080p|1440p]
//                   [--scene square|desktop] [--live-only] [--portal-only] [--gnome]
//
// The screen shows one square moving on a flat background (--scene square, the cheapest to encode)
// or a desktop: a page of text scrolling and a video playing (--scene desktop). The painter runs in
// a process of its own, not counted.
// Each measurement is taken R times (2 by default), alternating between the two, and the least
// CPU (or time) is kept: other work on the machine only ever adds.
// Capture: S seconds (20 by default) of a 1920x1080 (--size) virtual screen with moving content and
// a microphone, H.264 at 30 frames a second as a recording is configured, on N cores (2). Export:
// the 20-second chunk just recorded to 720p with 2 threads, alone and while a capture runs.
// Export while recording: the same capture with the chunk's 720p export made as it is recorded,
// beside the capture alone, on an idle machine and on one kept busy by `--load L` processes (1 by
// default) spinning on the same cores; `--live-only` measures only this. A live export that gave
// up is counted with the export made afterwards in its place. Expected pictures come from the
// seconds recorded at 30 a second on both sides; the X server's CPU is shown beside each capture.
// The command-line tool's export runs at its own priority and at the live export's (nice 10).
// Screen roads: the same picture size without sound, read through the desktop portal and PipeWire
// (a Wayland session; the tests' ScreenCast back-end shares a moving picture) beside the X11 grab;
// `--portal-only` measures only this.
// GNOME's compositor (`--gnome`): mutter headless with its portal, painting without a GPU, shows a
// window that changes at every frame it may draw; the portal road records S seconds of it while a
// plain consumer of the same PipeWire node (gst-launch-1.0 pipewiresrc, from gstreamer1.0-pipewire,
// keeping each picture small and grey to count the distinct ones as ours are) runs beside it.
// Prints the distinct pictures each got, a second, and the CPU a second of each and of the
// compositor. Run by root, it changes to an ordinary user first.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/encoder_settings.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "platform/media/portal_pulse_source_factory.h"
#include "tests/support/child_process.h"
#include "tests/support/core/test_event_loop.h"
#include "tests/support/gnome/gnome_desktop.h"
#include "tests/support/gnome/mutter_remote_desktop.h"
#include "tests/support/gnome/screen_share_dialog.h"
#include "tests/support/gnome/unprivileged_user.h"
#include "tests/support/media/screen_painter.h"
#include "tests/support/pulse_audio_server.h"
#include "tests/support/screen_cast_portal.h"
#include "tests/support/xvfb_server.h"

namespace media = platform::media;
using quorbly::test_support::PulseAudioServer;
using quorbly::test_support::XvfbServer;

namespace {

// The screen's size (--size), and the recording's bit rate for it, as the recorder sets it.
int screen_width = 1920;
int screen_height = 1080;
long long recording_bit_rate = 0;

void set_size(int width, int height) {
  screen_width = width;
  screen_height = height;
  recording_bit_rate = static_cast<long long>(
      static_cast<double>(width) * height * media::encoder_settings::kRecordingBitsPerPixel + 0.5);
}

// What one measured process used.
struct Usage {
  double cpu_seconds = 0;
  double wall_seconds = 0;
  double peak_megabytes = 0;
  int status = -1;
};

struct Running {
  pid_t pid = -1;
  std::chrono::steady_clock::time_point started;
};

// The first `cores` of the processors this benchmark may use (so that `taskset` chooses which).
cpu_set_t first_processors(int cores) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ::sched_getaffinity(0, sizeof allowed, &allowed);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cores; ++c) {
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &chosen);
      ++taken;
    }
  }
  return chosen;
}

// Starts a program pinned to the first `cores` processors.
Running spawn(const std::vector<std::string>& arguments, int cores, bool quiet = true) {
  std::vector<char*> argv;
  for (auto& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const cpu_set_t processors = first_processors(cores);
  Running running{::fork(), std::chrono::steady_clock::now()};
  if (running.pid == 0) {
    ::sched_setaffinity(0, sizeof processors, &processors);
    if (quiet) {
      std::FILE* null = std::freopen("/dev/null", "w", stderr);
      (void)null;
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return running;
}

Usage finish(const Running& running) {
  Usage usage;
  rusage resources{};
  int status = 0;
  ::wait4(running.pid, &status, 0, &resources);
  usage.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - running.started).count();
  usage.cpu_seconds = resources.ru_utime.tv_sec + resources.ru_utime.tv_usec / 1e6 +
                      resources.ru_stime.tv_sec + resources.ru_stime.tv_usec / 1e6;
  usage.peak_megabytes = resources.ru_maxrss / 1024.0;
  usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return usage;
}

Usage measure(const std::vector<std::string>& arguments, int cores) {
  return finish(spawn(arguments, cores));
}

std::string self() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

int pictures_in(const std::filesystem::path& file) {
  auto packets = media::MediaProbe::packets(file);
  if (!packets) return 0;
  return static_cast<int>(std::count_if(packets->begin(), packets->end(),
                                        [](auto& p) { return p.type == media::MediaType::video; }));
}

double duration_of(const std::filesystem::path& file) {
  auto info = media::MediaProbe::probe(file);
  return info ? info->duration : 0;
}

// The child processes.

// Delegate of the benchmark's own capture: notes when the file is done; with a live export
// destination, the file is exported there while it is recorded.
class Finished final : public media::FileOutputDelegate {
 public:
  explicit Finished(std::optional<std::filesystem::path> live) : live_(std::move(live)) {}
  std::optional<std::filesystem::path> live_export_destination(
      const std::filesystem::path&) override {
    return live_;
  }
  void did_output_sample(const media::CaptureSample&) override {}
  void did_start_recording(const std::filesystem::path&) override {}
  void will_finish_recording(const std::filesystem::path&, const std::string&) override {}
  void did_finish_recording(const std::filesystem::path&,
                            const std::optional<std::string>& error) override {
    failed = error.has_value();
    done = true;
  }
  void did_pause_recording(const std::filesystem::path&) override {}
  void did_resume_recording(const std::filesystem::path&) override {}
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};

 private:
  std::optional<std::filesystem::path> live_;
};

// What a capture child leaves beside its file: pictures dropped, live exports started and given
// up.
struct CaptureReport {
  int dropped = -1;
  int left_out = 0;
  int live_started = 0;
  int live_given_up = 0;
  int live_catch_ups = 0;
};

std::filesystem::path report_file(const std::string& out) {
  return out + ".report";
}

CaptureReport read_report(const std::string& out) {
  CaptureReport report;
  if (std::FILE* in = std::fopen(report_file(out).c_str(), "r")) {
    if (std::fscanf(in, "%d %d %d %d %d", &report.dropped, &report.left_out, &report.live_started,
                    &report.live_given_up, &report.live_catch_ups) != 5) {
      report.dropped = -1;
    }
    std::fclose(in);
  }
  return report;
}

// The live export of a capture's file: beside it, as "<file>.mp4".
std::string live_export_of(const std::string& out) {
  return out + ".mp4";
}

// Records into `out` until it holds `seconds`, then writes what the session counted beside it.
int record_for(media::CaptureSession& session, Finished& delegate, double seconds,
               const std::string& out) {
  session.start_running();
  session.start_recording(out);
  // A benchmark may sleep: it watches the clock, not the logic.
  while (session.recorded_duration().seconds < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  session.stop_recording();
  while (!delegate.done)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  session.stop_running();
  auto* ffmpeg_session = dynamic_cast<media::FfmpegCaptureSession*>(&session);
  if (ffmpeg_session) {
    const auto statistics = ffmpeg_session->statistics();
    if (std::FILE* report = std::fopen(report_file(out).c_str(), "w")) {
      std::fprintf(report, "%d %d %d %d %d\n", statistics.frames_dropped,
                   statistics.frames_left_out, statistics.live_exports_started,
                   statistics.live_exports_given_up, statistics.live_export_catch_ups);
      std::fclose(report);
    }
  }
  return delegate.failed ? 3 : 0;
}

int capture_child(const std::string& display, const std::string& pulse, double seconds,
                  const std::string& out, bool live) {
  media::FfmpegCaptureBackend backend({display, pulse, 1.0});
  auto microphone = backend.default_audio_device();
  auto session = backend.make_session();
  auto delegate = std::make_shared<Finished>(
      live ? std::optional<std::filesystem::path>(live_export_of(out)) : std::nullopt);
  if (!session->add_screen_input(
          {{0, 0, static_cast<double>(screen_width), static_cast<double>(screen_height)},
           true,
           30}) ||
      !microphone || !session->add_audio_input(*microphone) ||
      !session->add_movie_file_output(
          delegate, {"H264", screen_width, screen_height, recording_bit_rate, 2})) {
    return 2;
  }
  // The live export finishes on its own thread after the file; the session, going at the end of
  // this call, waits for it.
  return record_for(*session, *delegate, seconds, out);
}

// Records the screen alone through one road ("x11" or "portal", whose desktop portal is on the
// bus at `bus`), as a recording without sound is configured.
int screen_child(const std::string& road, const std::string& display, const std::string& bus,
                 double seconds, const std::string& out) {
  platform::core::TestEventLoop loop;  // the portal answers on the main queue
  const media::X11PulseSourceFactory::Options x11{display, "", 1.0};
  std::shared_ptr<media::CaptureSourceFactory> factory;
  if (road == "portal") {
    media::PortalScreenSource::Options portal;
    portal.bus_address = bus;
    factory = std::make_shared<media::PortalPulseSourceFactory>(x11, portal);
  } else {
    factory = std::make_shared<media::X11PulseSourceFactory>(x11);
  }
  media::FfmpegCaptureBackend backend(factory, "");
  auto session = backend.make_session();
  auto delegate = std::make_shared<Finished>(std::nullopt);
  if (!session->add_screen_input(
          {{0, 0, static_cast<double>(screen_width), static_cast<double>(screen_height)},
           true,
           30}) ||
      !session->add_movie_file_output(
          delegate, {"H264", screen_width, screen_height, recording_bit_rate, 2})) {
    return 2;
  }
  std::optional<media::Status> prepared;
  session->prepare_inputs([&](media::Status status) { prepared = status; });
  if (!loop.run_until([&] { return prepared.has_value(); }, std::chrono::seconds(30)) ||
      !*prepared) {
    std::fprintf(stderr, "The screen is not shared: %s\n",
                 prepared ? prepared->error.c_str() : "no answer");
    return 6;
  }
  return record_for(*session, *delegate, seconds, out);
}

int export_child(const std::string& in, const std::string& out) {
  media::ExportOptions options;
  options.threads = 2;
  return media::MovieExporter::export_movie(in, out, options) ? 0 : 4;
}

// Keeps one processor busy until it is stopped.
int burn_child() {
  volatile unsigned long long spin = 0;
  for (;;)
    spin = spin + 1;
  return 0;
}

int paint_child(const std::string& display, const std::string& scene) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  quorbly::test_support::ScreenPainter painter(
      display, scene == "desktop" ? quorbly::test_support::ScreenPainter::Scene::desktop
                                  : quorbly::test_support::ScreenPainter::Scene::square);
  if (!painter.start()) return 5;
  int signal = 0;
  ::sigwait(&set, &signal);
  return 0;
}

// The command-line tool doing the same work.

std::vector<std::string> cli_capture(const std::string& ffmpeg, const std::string& display,
                                     const std::string& pulse, double seconds,
                                     const std::string& out) {
  const std::string rate = std::to_string(recording_bit_rate);
  return {ffmpeg, "-nostdin", "-loglevel", "error", "-y",
          // The same devices, as the media layer opens them.
          "-f", "x11grab", "-framerate", "30", "-video_size",
          std::to_string(screen_width) + "x" + std::to_string(screen_height), "-draw_mouse", "1",
          "-i", display, "-f", "pulse", "-server", pulse, "-sample_rate", "48000", "-channels", "2",
          "-fragment_size", "3840", "-i", PulseAudioServer::kMicrophone, "-t",
          std::to_string(seconds),
          // The same encoding: H.264 at the recorder's rate and key frames, AAC.
          "-c:v", "libx264", "-preset", media::encoder_settings::kRecordingPreset, "-tune",
          "zerolatency", "-b:v", rate, "-maxrate", rate, "-bufsize", rate, "-g",
          std::to_string(media::encoder_settings::kRecordingMaxKeyFrameIntervalFrames), "-bf", "0",
          "-pix_fmt", "yuv420p", "-sws_flags", "neighbor", "-c:a", "aac", "-b:a",
          std::to_string(media::encoder_settings::kSoundBitsPerSecond), out};
}

std::vector<std::string> cli_export(const std::string& ffmpeg, const std::string& in,
                                    const std::string& out) {
  return {ffmpeg,
          "-nostdin",
          "-loglevel",
          "error",
          "-y",
          "-threads",
          "2",
          "-i",
          in,
          "-vf",
          "scale=" + std::to_string(media::encoder_settings::kExportMaxWidth) + ":" +
              std::to_string(media::encoder_settings::kExportMaxHeight) + ":flags=bilinear",
          "-c:v",
          "libx264",
          "-preset",
          media::encoder_settings::kExportPreset,
          "-crf",
          std::to_string(media::encoder_settings::kExportCrf),
          "-maxrate",
          std::to_string(media::encoder_settings::kExportMaxBitsPerSecond),
          "-bufsize",
          std::to_string(2 * media::encoder_settings::kExportMaxBitsPerSecond),
          "-g",
          std::to_string(media::encoder_settings::kExportKeyFrameIntervalSeconds *
                         media::encoder_settings::kFrameRate),
          "-bf",
          "0",
          "-threads",
          "2",
          "-c:a",
          "aac",
          "-b:a",
          std::to_string(media::encoder_settings::kSoundBitsPerSecond),
          "-movflags",
          "+faststart",
          out};
}

// A second output for cli_capture's command: the 720p export, encoded as cli_export does.
std::vector<std::string> cli_export_output(double seconds, const std::string& out) {
  const std::vector<std::string> all = cli_export("ffmpeg", "-", out);
  // From cli_export's output options on (after its input).
  auto from = std::find(all.begin(), all.end(), "-vf");
  std::vector<std::string> options(from, all.end());
  options.insert(options.begin(), {"-t", std::to_string(seconds)});
  return options;
}

void row(const char* name, const Usage& usage, double seconds, int frames, int expected) {
  std::printf("  %-24s %8.2f %10.2f %12d %10d %10.1f\n", name, usage.cpu_seconds / seconds,
              usage.wall_seconds, frames, expected, usage.peak_megabytes);
}

double ratio(double ours, double theirs) {
  return theirs > 0 ? ours / theirs : 0;
}

// One capture measured, with what it reported and wrote.
struct CaptureRun {
  Usage usage;
  std::string file;
  double x_cpu_seconds = 0;  // the X server's meanwhile
};

void live_export_section(const std::string& display, const std::string& pulse, double seconds,
                         int cores, int load, pid_t x_server, const std::filesystem::path& folder,
                         const CaptureRun& alone, const Usage& export_alone) {
  auto capture = [&](const std::string& name, bool live) {
    const std::string file = (folder / name).string();
    const double x_before = quorbly::test_support::cpu_seconds_of(x_server);
    const Usage usage = measure({self(), live ? "--child-capture-live" : "--child-capture", display,
                                 pulse, std::to_string(seconds), file},
                                cores);
    return CaptureRun{usage, file, quorbly::test_support::cpu_seconds_of(x_server) - x_before};
  };
  std::printf(
      "\nCapture with the chunk's 720p export made while it is recorded, %.0f s, %d cores\n",
      seconds, cores);
  std::printf("  %-30s %8s %8s %8s %8s %8s %8s %8s %10s %s\n", "", "cpu s/s", "X cpu s/s", "wall s",
              "frames", "expected", "dropped", "left out", "peak MB", "export while recording");
  // The CPU counts the export made afterwards in place of a live export that gave up.
  auto live_row = [&](const char* name, const CaptureRun& run) {
    const CaptureReport report = read_report(run.file);
    const int frames = pictures_in(run.file);
    const int expected = static_cast<int>(seconds * 30 + 0.5);
    double cpu = run.usage.cpu_seconds;
    std::string live = "none";
    if (report.live_started > 0) {
      const media::Status whole =
          media::MovieExporter::check_export(run.file, live_export_of(run.file));
      if (report.live_given_up > 0) {
        cpu += export_alone.cpu_seconds * report.live_given_up;
        live = "gave up (exported afterwards, counted)";
      } else {
        live = whole ? "complete" : "not whole: " + whole.error;
      }
      if (report.live_catch_ups > 0) live += ", hurried " + std::to_string(report.live_catch_ups);
    }
    std::printf("  %-30s %8.2f %8.2f %8.2f %8d %8d %8d %8d %10.1f %s%s\n", name, cpu / seconds,
                run.x_cpu_seconds / seconds, run.usage.wall_seconds, frames, expected,
                report.dropped, report.left_out, run.usage.peak_megabytes, live.c_str(),
                run.usage.status == 0 ? "" : "  (failed)");
    return std::pair<double, double>{cpu, ratio(frames, expected)};
  };
  const auto [alone_cpu, alone_frames] = live_row("capture alone", alone);
  const auto [live_cpu, live_frames] = live_row("capture and export", capture("live.mov", true));

  // The same on cores kept busy by other work.
  std::vector<Running> burners;
  for (int n = 0; n < load; ++n)
    burners.push_back(spawn({self(), "--child-burn"}, cores));
  const CaptureRun busy_alone = capture("busy-alone.mov", false);
  const CaptureRun busy_live = capture("busy-live.mov", true);
  for (const Running& burner : burners) {
    ::kill(burner.pid, SIGTERM);
    finish(burner);
  }
  char busy_name[64];
  std::snprintf(busy_name, sizeof busy_name, "busy (%d spinning), alone", load);
  const auto [busy_alone_cpu, busy_alone_frames] = live_row(busy_name, busy_alone);
  std::snprintf(busy_name, sizeof busy_name, "busy (%d spinning), and export", load);
  const auto [busy_live_cpu, busy_live_frames] = live_row(busy_name, busy_live);
  (void)busy_alone_cpu;
  (void)busy_live_cpu;

  std::printf(
      "  ratio capture and export / (capture alone + export afterwards): cpu %.2f (ceiling 1.00)\n",
      ratio(live_cpu, alone_cpu + export_alone.cpu_seconds));
  std::printf("  ratio capture and export / capture alone: cpu %.2f\n", ratio(live_cpu, alone_cpu));
  std::printf(
      "  frames written/expected (floor 0.99): idle %.3f alone, %.3f with export; busy %.3f "
      "alone, %.3f with export\n",
      alone_frames, live_frames, busy_alone_frames, busy_live_frames);
}

}  // namespace

// The two roads to the screen at the same size: the X11 grab of the painted virtual screen, and
// the desktop portal with PipeWire sharing a moving picture (the back-end's work, like the X
// server's, is not counted).
void screen_roads_section(const std::string& display, double seconds, int cores,
                          const std::filesystem::path& folder) {
  quorbly::test_support::ScreenCastPortal portal(screen_width, screen_height);
  if (!portal.ok()) {
    std::printf("\nThe desktop portal did not start: %s\n", portal.error().c_str());
    return;
  }
  portal.set_script("answer=grant\n");
  std::printf("\nThe screen alone, %dx%d at 30 frames a second, %.0f s, %d cores\n", screen_width,
              screen_height, seconds, cores);
  std::printf("  %-24s %8s %10s %12s %10s %10s\n", "", "cpu s/s", "wall s", "frames", "expected",
              "peak MB");
  auto capture = [&](const std::string& road) {
    const std::string file = (folder / (road + ".mov")).string();
    return CaptureRun{measure({self(), "--child-screen", road, display, portal.bus_address(),
                               std::to_string(seconds), file},
                              cores),
                      file};
  };
  const CaptureRun x11 = capture("x11");
  const CaptureRun through_portal = capture("portal");
  auto frames = [](const CaptureRun& run) { return pictures_in(run.file); };
  auto expected = [&](const CaptureRun&) { return static_cast<int>(seconds * 30 + 0.5); };
  row("x11 grab", x11.usage, seconds, frames(x11), expected(x11));
  row("portal + PipeWire", through_portal.usage, seconds, frames(through_portal),
      expected(through_portal));
  const double cpu_ratio = ratio(through_portal.usage.cpu_seconds, x11.usage.cpu_seconds);
  std::printf(
      "  ratio portal/x11: cpu %.2f (goal: at most 1.20, %s); frames written/expected: x11 %.3f, "
      "portal %.3f\n",
      cpu_ratio, cpu_ratio <= 1.2 ? "met" : "missed", ratio(frames(x11), expected(x11)),
      ratio(frames(through_portal), expected(through_portal)));
  if (x11.usage.status != 0 || through_portal.usage.status != 0) {
    std::printf("  (exit statuses: x11 %d, portal %d)\n", x11.usage.status,
                through_portal.usage.status);
  }
}

// The size pictures are compared at: small and grey (the encoder's own noise stays below what
// tells two of the changing window's pictures apart).
constexpr int kCompareWidth = 160;
constexpr int kCompareHeight = 90;

// Pictures of a stream of small grey pictures unlike the one before; `all`, if given, gets how
// many there were in all.
int distinct_pictures_read(std::FILE* in, int* all = nullptr) {
  std::vector<std::uint8_t> previous;
  std::vector<std::uint8_t> current(kCompareWidth * kCompareHeight);
  int distinct = 0;
  int count = 0;
  while (std::fread(current.data(), 1, current.size(), in) == current.size()) {
    ++count;
    int changed = 0;
    for (size_t i = 0; i < current.size() && !previous.empty(); ++i) {
      changed += std::abs(current[i] - previous[i]) > 8;
    }
    if (previous.empty() || changed >= 20) ++distinct;
    previous = current;
  }
  if (all) *all = count;
  return distinct;
}

// Pictures of a recorded file unlike the one before.
int distinct_pictures_in(const std::filesystem::path& file) {
  const std::string command = "ffmpeg -v error -i '" + file.string() +
                              "' -vf scale=" + std::to_string(kCompareWidth) + ":" +
                              std::to_string(kCompareHeight) + ",format=gray -f rawvideo -";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return 0;
  const int distinct = distinct_pictures_read(pipe);
  ::pclose(pipe);
  return distinct;
}

// The node our stream is linked to: the output of the link into our screen-capture node.
std::optional<int> linked_screen_node(const std::map<std::string, std::string>& environment,
                                      const std::filesystem::path& folder) {
  const auto dump = folder / "pw-dump.json";
  std::filesystem::remove(dump);  // the peer's log is appended to
  quorbly::test_support::ChildProcess pw_dump({"/usr/bin/pw-dump"}, environment, dump);
  if (pw_dump.wait(std::chrono::seconds(10)) != 0) return std::nullopt;
  std::ifstream in(dump);
  const auto objects = nlohmann::json::parse(in, nullptr, false);
  if (!objects.is_array()) return std::nullopt;
  std::optional<int> ours;
  for (const auto& object : objects) {
    const auto role = object.value("/info/props/media.role"_json_pointer, std::string());
    const auto category = object.value("/info/props/media.category"_json_pointer, std::string());
    if (object.value("type", "") == "PipeWire:Interface:Node" && role == "Screen" &&
        category == "Capture") {
      ours = object.value("id", -1);
    }
  }
  for (const auto& object : objects) {
    if (ours && object.value("type", "") == "PipeWire:Interface:Link" &&
        object.value("/info/input-node-id"_json_pointer, -1) == *ours) {
      return object.value("/info/output-node-id"_json_pointer, -1);
    }
  }
  return std::nullopt;
}

int gnome_section(double seconds, int cores) {
  namespace support = quorbly::test_support;
  if (const std::string error = support::UnprivilegedUser::become("quorbly-desktop-test");
      !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  support::GnomeDesktop desktop(screen_width, screen_height);
  if (!desktop.ok()) {
    std::fprintf(stderr, "GNOME's desktop did not start: %s\n", desktop.error().c_str());
    return 1;
  }
  ::setenv("XAUTHORITY", desktop.x11_authority().c_str(), 1);
  support::ChildProcess window =
      desktop.open_window(support::GnomeDesktop::WindowSystem::wayland, 0x808080, "changing", true);
  support::MutterRemoteDesktop person(desktop.bus_address());
  if (!person.ok()) {
    std::fprintf(stderr, "%s\n", person.error().c_str());
    return 1;
  }
  const auto folder = support::make_temp_dir("gnome-benchmark");
  const std::string chunk = (folder / "portal.mov").string();
  std::atomic<bool> answered{false};
  std::thread dialog([&] {
    support::ScreenShareDialog(person, screen_width, screen_height).share_until(answered);
  });
  const double mutter_before = support::cpu_seconds_of(desktop.compositor_pid());
  const Running recording = spawn({self(), "--child-screen", "portal", desktop.x11_display(),
                                   desktop.bus_address(), std::to_string(seconds), chunk},
                                  cores, false);
  // The plain consumer joins once our stream is linked, and leaves when the recording has ended.
  std::optional<int> node;
  int status = 0;
  while (!node && ::waitpid(recording.pid, &status, WNOHANG) == 0) {
    node = linked_screen_node(desktop.environment(), folder);
    if (!node) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  answered = true;
  dialog.join();
  if (!node) {
    std::fprintf(stderr, "The portal's stream was never linked (the recording's status: %d)\n%s\n",
                 status, desktop.peer_logs().c_str());
    return 1;
  }
  // The plain consumer keeps each picture it gets small and grey (picked, not averaged: it costs
  // next to nothing), so that its distinct pictures are counted as ours are.
  const auto gst_log = folder / "gst.log";
  const auto gst_pictures_file = folder / "gst.gray";
  const auto gst_started = std::chrono::steady_clock::now();
  support::ChildProcess gst(
      {"/usr/bin/gst-launch-1.0", "pipewiresrc", "path=" + std::to_string(*node), "!", "videoscale",
       "method=nearest-neighbour", "!",
       "video/x-raw,width=" + std::to_string(kCompareWidth) +
           ",height=" + std::to_string(kCompareHeight),
       "!", "videoconvert", "!", "video/x-raw,format=GRAY8", "!", "filesink",
       "location=" + gst_pictures_file.string()},
      desktop.environment(), gst_log);
  const Usage ours = finish(recording);
  const double gst_cpu = support::cpu_seconds_of(gst.pid());
  const double gst_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - gst_started).count();
  gst.stop();
  const double mutter_cpu = support::cpu_seconds_of(desktop.compositor_pid()) - mutter_before;

  int gst_buffers = 0;
  int gst_pictures = 0;
  if (std::FILE* in = std::fopen(gst_pictures_file.c_str(), "rb")) {
    gst_pictures = distinct_pictures_read(in, &gst_buffers);
    std::fclose(in);
  }
  const int our_pictures = distinct_pictures_in(chunk);
  const double our_seconds = duration_of(chunk);
  const double our_rate = our_seconds > 0 ? our_pictures / our_seconds : 0;
  const double gst_rate = gst_seconds > 0 ? gst_pictures / gst_seconds : 0;
  std::printf(
      "GNOME's compositor (mutter headless, no GPU), %dx%d, a window changing at every "
      "frame, %.0f s, %d cores\n",
      screen_width, screen_height, seconds, cores);
  std::printf("  %-28s %10s %10s %12s %10s\n", "", "pictures", "seconds", "pictures/s", "cpu s/s");
  std::printf("  %-28s %10d %10.1f %12.2f %10.3f\n", "portal road (our chunk)", our_pictures,
              our_seconds, our_rate, ours.cpu_seconds / std::max(ours.wall_seconds, 1e-9));
  std::printf("  %-28s %10d %10.1f %12.2f %10.3f\n", "gst-launch pipewiresrc", gst_pictures,
              gst_seconds, gst_rate, gst_cpu / std::max(gst_seconds, 1e-9));
  std::printf("  %-28s %10s %10.1f %12s %10.3f\n", "mutter", "", ours.wall_seconds, "",
              mutter_cpu / std::max(ours.wall_seconds, 1e-9));
  const double kept = gst_rate > 0 ? our_rate / gst_rate : 0;
  std::printf("  ratio of pictures a second, ours/plain consumer: %.3f (goal: at least 0.98, %s)\n",
              kept, kept >= 0.98 ? "met" : "missed");
  std::printf("  (the plain consumer got %d buffers, %d of them distinct pictures)\n", gst_buffers,
              gst_pictures);
  if (ours.status != 0) std::printf("  (the recording's exit status: %d)\n", ours.status);
  return 0;
}

// The screen's size, from --size (or, in a child, from the environment its parent set).
bool choose_size(const std::vector<std::string>& args) {
  std::string size = "1080p";
  if (const char* inherited = std::getenv("MEDIA_BENCHMARK_SIZE")) size = inherited;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--size") size = args[i + 1];
  }
  if (size == "720p") {
    set_size(1280, 720);
  } else if (size == "1080p") {
    set_size(1920, 1080);
  } else if (size == "1440p") {
    set_size(2560, 1440);
  } else {
    std::fprintf(stderr, "--size takes 720p, 1080p or 1440p\n");
    return false;
  }
  ::setenv("MEDIA_BENCHMARK_SIZE", size.c_str(), 1);
  return true;
}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!choose_size(args)) return 1;
  if (!args.empty() && (args[0] == "--child-capture" || args[0] == "--child-capture-live") &&
      args.size() == 5) {
    return capture_child(args[1], args[2], std::stod(args[3]), args[4],
                         args[0] == "--child-capture-live");
  }
  if (!args.empty() && args[0] == "--child-screen" && args.size() == 6) {
    return screen_child(args[1], args[2], args[3], std::stod(args[4]), args[5]);
  }
  if (!args.empty() && args[0] == "--child-burn") return burn_child();
  if (!args.empty() && args[0] == "--child-export" && args.size() == 3) {
    return export_child(args[1], args[2]);
  }
  if (!args.empty() && args[0] == "--child-paint" && args.size() == 3) {
    return paint_child(args[1], args[2]);
  }
  double seconds = 20;
  int cores = 2;
  int rounds = 2;
  int load = 1;
  std::string scene = "square";
  std::vector<std::string> options = args;
  const bool live_only = std::erase(options, "--live-only") > 0;
  const bool portal_only = std::erase(options, "--portal-only") > 0;
  const bool gnome = std::erase(options, "--gnome") > 0;
  for (size_t i = 0; i + 1 < options.size(); i += 2) {
    if (options[i] == "--seconds") seconds = std::stod(options[i + 1]);
    if (options[i] == "--cores") cores = std::stoi(options[i + 1]);
    if (options[i] == "--rounds") rounds = std::max(1, std::stoi(options[i + 1]));
    if (options[i] == "--load") load = std::max(0, std::stoi(options[i + 1]));
    if (options[i] == "--scene") scene = options[i + 1];
  }
  // The better of `rounds` runs of each, taken in turns.
  auto best_of = [&](const std::vector<std::string>& first,
                     const std::vector<std::string>& second) {
    std::pair<Usage, Usage> best;
    for (int round = 0; round < rounds; ++round) {
      const Usage a = measure(first, cores);
      const Usage b = measure(second, cores);
      if (round == 0 ||
          a.cpu_seconds + a.wall_seconds < best.first.cpu_seconds + best.first.wall_seconds)
        best.first = a;
      if (round == 0 ||
          b.cpu_seconds + b.wall_seconds < best.second.cpu_seconds + best.second.wall_seconds)
        best.second = b;
    }
    return best;
  };
  const std::string ffmpeg = quorbly::test_support::find_program("ffmpeg");
  if (ffmpeg.empty()) {
    std::fprintf(stderr, "The benchmark needs the ffmpeg command-line tool\n");
    return 1;
  }
  if (gnome) return gnome_section(seconds, cores);
  XvfbServer xvfb(screen_width, screen_height);
  PulseAudioServer pulse;
  if (!xvfb.is_ready() || !pulse.is_ready()) {
    std::fprintf(stderr, "Xvfb or PulseAudio did not start\n");
    return 1;
  }
  if (scene != "square" && scene != "desktop") {
    std::fprintf(stderr, "--scene takes square or desktop\n");
    return 1;
  }
  quorbly::test_support::ChildProcess painter({self(), "--child-paint", xvfb.display(), scene});
  const auto folder = quorbly::test_support::make_temp_dir("media-benchmark");
  const std::string ours_chunk = (folder / "ours.mov").string();
  const std::string cli_chunk = (folder / "cli.mov").string();
  const int expected = static_cast<int>(seconds * 30 + 0.5);
  if (portal_only) {
    screen_roads_section(xvfb.display(), seconds, cores, folder);
    return 0;
  }

  std::printf("Capture of %dx%d (%s) at 30 frames a second with a microphone, %.0f s, %d cores\n",
              screen_width, screen_height, scene.c_str(), seconds, cores);
  std::printf("  %-24s %8s %10s %12s %10s %10s\n", "", "cpu s/s", "wall s", "frames", "expected",
              "peak MB");
  const double x_before = quorbly::test_support::cpu_seconds_of(xvfb.pid());
  const Usage ours = measure({self(), "--child-capture", xvfb.display(), pulse.server(),
                              std::to_string(seconds), ours_chunk},
                             cores);
  const CaptureRun ours_run{ours, ours_chunk,
                            quorbly::test_support::cpu_seconds_of(xvfb.pid()) - x_before};
  if (live_only) {
    const Usage exported =
        measure({self(), "--child-export", ours_chunk, (folder / "ours.mp4").string()}, cores);
    live_export_section(xvfb.display(), pulse.server(), seconds, cores, load, xvfb.pid(), folder,
                        ours_run, exported);
    return 0;
  }
  const Usage cli =
      measure(cli_capture(ffmpeg, xvfb.display(), pulse.server(), seconds, cli_chunk), cores);
  const int ours_frames = pictures_in(ours_chunk);
  const int cli_frames = pictures_in(cli_chunk);
  row("quorbly", ours, seconds, ours_frames, expected);
  row("ffmpeg", cli, seconds, cli_frames, expected);
  std::printf(
      "  ratio quorbly/ffmpeg: cpu %.2f, peak memory %.2f; frames written/expected: "
      "quorbly %.3f, ffmpeg %.3f\n",
      ratio(ours.cpu_seconds, cli.cpu_seconds), ratio(ours.peak_megabytes, cli.peak_megabytes),
      ratio(ours_frames, expected), ratio(cli_frames, expected));
  if (ours.status != 0 || cli.status != 0) {
    std::printf("  (exit statuses: quorbly %d, ffmpeg %d)\n", ours.status, cli.status);
  }
  // The application's real road: every recording also makes its 720p export as it goes (the CPU
  // counts the export afterwards of a chunk whose live export gave up), beside the tool writing
  // the same two files from one capture.
  const std::string ours_both = (folder / "ours-both.mov").string();
  const Usage ours_road = measure({self(), "--child-capture-live", xvfb.display(), pulse.server(),
                                   std::to_string(seconds), ours_both},
                                  cores);
  std::vector<std::string> cli_both =
      cli_capture(ffmpeg, xvfb.display(), pulse.server(), seconds, cli_chunk);
  const auto cli_second = cli_export_output(seconds, (folder / "cli-both.mp4").string());
  cli_both.insert(cli_both.end(), cli_second.begin(), cli_second.end());
  const Usage cli_road = measure(cli_both, cores);
  const CaptureReport road_report = read_report(ours_both);
  const std::string ours_export_file = live_export_of(ours_both);
  const bool road_whole = road_report.live_given_up == 0 &&
                          media::MovieExporter::check_export(ours_both, ours_export_file);
  Usage ours_road_counted = ours_road;
  if (!road_whole) {
    ours_road_counted.cpu_seconds +=
        measure({self(), "--child-export", ours_both, ours_export_file}, cores).cpu_seconds;
  }
  row("quorbly + live export", ours_road_counted, seconds, pictures_in(ours_both), expected);
  row("ffmpeg, both files", cli_road, seconds, pictures_in(cli_chunk), expected);
  std::printf(
      "  ratio quorbly/ffmpeg writing both files: cpu %.2f, peak memory %.2f; live export %s\n",
      ratio(ours_road_counted.cpu_seconds, cli_road.cpu_seconds),
      ratio(ours_road.peak_megabytes, cli_road.peak_megabytes),
      road_whole ? "complete" : "gave up (the export afterwards is counted)");

  std::printf("\nExport of the recorded chunk (%.0f s, 1080p) to 720p with 2 threads, %d cores\n",
              duration_of(ours_chunk), cores);
  std::printf("  %-40s %10s %10s %10s\n", "", "wall s", "cpu s", "peak MB");
  auto export_row = [](const char* name, const Usage& usage) {
    std::printf("  %-40s %10.2f %10.2f %10.1f%s\n", name, usage.wall_seconds, usage.cpu_seconds,
                usage.peak_megabytes, usage.status == 0 ? "" : "  (failed)");
  };
  const auto [ours_export, cli_export_alone] =
      best_of({self(), "--child-export", ours_chunk, (folder / "ours.mp4").string()},
              cli_export(ffmpeg, ours_chunk, (folder / "cli.mp4").string()));
  export_row("quorbly", ours_export);
  export_row("ffmpeg", cli_export_alone);

  // The same while a capture runs on the same cores, as it does while a recording goes on.
  const double busy = std::max(ours_export.wall_seconds, cli_export_alone.wall_seconds) * 3 + 5;
  Running capture = spawn({self(), "--child-capture", xvfb.display(), pulse.server(),
                           std::to_string(busy), (folder / "busy.mov").string()},
                          cores);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Usage ours_busy =
      measure({self(), "--child-export", ours_chunk, (folder / "ours-busy.mp4").string()}, cores);
  finish(capture);
  capture = spawn(
      cli_capture(ffmpeg, xvfb.display(), pulse.server(), busy, (folder / "cli-busy.mov").string()),
      cores);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Usage cli_busy =
      measure(cli_export(ffmpeg, ours_chunk, (folder / "cli-busy.mp4").string()), cores);
  finish(capture);
  // Ours runs at nice 10 (it yields to the capture); the tool, at that priority too.
  std::vector<std::string> cli_niced{quorbly::test_support::find_program("nice"), "-n", "10"};
  const auto cli_export_args = cli_export(ffmpeg, ours_chunk, (folder / "cli-niced.mp4").string());
  cli_niced.insert(cli_niced.end(), cli_export_args.begin(), cli_export_args.end());
  capture = spawn(cli_capture(ffmpeg, xvfb.display(), pulse.server(), busy,
                              (folder / "cli-busy-niced.mov").string()),
                  cores);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Usage cli_busy_niced = measure(cli_niced, cores);
  finish(capture);
  export_row("quorbly (nice 10), while quorbly captures", ours_busy);
  export_row("ffmpeg, while ffmpeg captures", cli_busy);
  export_row("ffmpeg at nice 10, while ffmpeg captures", cli_busy_niced);
  std::printf(
      "  ratio quorbly/ffmpeg: time %.2f alone, %.2f while capturing (%.2f at the same priority); "
      "peak memory %.2f\n",
      ratio(ours_export.wall_seconds, cli_export_alone.wall_seconds),
      ratio(ours_busy.wall_seconds, cli_busy.wall_seconds),
      ratio(ours_busy.wall_seconds, cli_busy_niced.wall_seconds),
      ratio(ours_export.peak_megabytes, cli_export_alone.peak_megabytes));
  std::printf(
      "  target: a 20-second chunk under 10 s while capturing: %s\n",
      ours_busy.wall_seconds * 20 / std::max(1.0, duration_of(ours_chunk)) < 10 ? "met" : "missed");

  live_export_section(xvfb.display(), pulse.server(), seconds, cores, load, xvfb.pid(), folder,
                      ours_run, ours_export);
  screen_roads_section(xvfb.display(), seconds, cores, folder);
  return 0;
}
