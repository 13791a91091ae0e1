// Capture and export of Quorbly's media layer beside the FFmpeg command-line tool doing the same
// work in the same run, on the same cores. Prints the figures and their ratios; asserts nothing.
//
//   media_benchmark [--seconds S] [--cores N] [--rounds R] [--load L] [--size 720p|1080p|1440p]
//                   [--scene square|desktop] [--live-only] [--portal-only] [--gnome]
//
// The screen shows a person's desktop by default (--scene desktop): a terminal scrolling about 45
// lines a second and a small video playing (bench/scene/desktop-scene.sh), or on request one square
// moving on a flat background (--scene square, the cheapest to encode). The content runs in
// processes of its own on the same cores, not counted in either side (its own cost is printed).
// The export comparison is taken R times (3 by default), alternating between the two, and each
// figure's median is kept.
// Capture: S seconds (50 by default) of a 1920x1080 (--size) virtual screen with moving content and
// a microphone, H.264 at 30 frames a second as a recording is configured, on N cores (2), in chunk
// files of 20 seconds as the application records (so it crosses the seams between them). Pictures
// expected come from the wall clock: 30 a second from the press of Start to Stop (the
// command-line tool: its S seconds). Pictures grabbed: ours are those in the files; the tool's are
// those it wrote less those it duplicated to keep its rate (`dup_frames` of its -progress report;
// writing two files, whose duplicates it counts together, those of its recording unlike the one
// before).
// Goal: at most 1 % missing. Each capture row shows the X server's CPU beside its own. Export: the
// first 20-second chunk just recorded to 720p with 2 threads, alone and while a capture runs.
// Export while recording: the same capture with each chunk's 720p export made as it is recorded,
// beside the capture alone, on an idle machine and on one kept busy by `--load L` processes (1 by
// default) spinning on the same cores; `--live-only` measures only this. A live export that gave
// up is counted with the export made afterwards in its place; goal: none given up.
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

#include "bench/scene/desktop_scene.h"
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

// Each figure's median over runs (the upper middle one of an even number).
Usage median_usage(std::vector<Usage> runs) {
  auto middle = [&](auto field) {
    std::vector<double> values;
    for (const Usage& run : runs)
      values.push_back(run.*field);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  Usage usage;
  usage.cpu_seconds = middle(&Usage::cpu_seconds);
  usage.wall_seconds = middle(&Usage::wall_seconds);
  usage.peak_megabytes = middle(&Usage::peak_megabytes);
  for (const Usage& run : runs)
    usage.status = std::max(usage.status, run.status);
  return usage;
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

// Chunks change every 20 seconds of recording, at a picture, as the application's recorder does.
constexpr double kChunkSeconds = 20;

// A capture's chunk files: `out` is the first, "<out>.<n>.mov" the n-th after it.
std::string chunk_file(const std::string& out, int number) {
  return number <= 1 ? out : out + "." + std::to_string(number) + ".mov";
}

std::vector<std::string> chunks_of(const std::string& out) {
  std::vector<std::string> chunks;
  for (int number = 1; std::filesystem::exists(chunk_file(out, number)); ++number)
    chunks.push_back(chunk_file(out, number));
  return chunks;
}

// Delegate of the benchmark's own capture: starts the next chunk file every 20 seconds and notes
// when the recording began and when its last file is done; with live exports, each file is
// exported beside it (as "<file>.mp4") while it is recorded.
class Finished final : public media::FileOutputDelegate {
 public:
  Finished(std::string out, bool live) : out_(std::move(out)), live_(live) {}
  void watch(std::weak_ptr<media::CaptureSession> session) { session_ = std::move(session); }
  std::optional<std::filesystem::path> live_export_destination(
      const std::filesystem::path& file) override {
    if (!live_) return std::nullopt;
    return file.string() + ".mp4";
  }
  void did_output_sample(const media::CaptureSample& sample) override {
    if (sample.type != media::MediaType::video || stopping) return;
    auto session = session_.lock();
    if (!session) return;
    const media::RecordedDuration recorded = session->recorded_duration();
    if (recorded.file_number != chunk_ || recorded.seconds < kChunkSeconds) return;
    ++chunk_;
    session->start_recording(chunk_file(out_, chunk_));
  }
  void did_start_recording(const std::filesystem::path&) override {}
  void will_finish_recording(const std::filesystem::path&, const std::string&) override {}
  void did_finish_recording(const std::filesystem::path& file,
                            const std::optional<std::string>& error) override {
    if (error) failed = true;
    if (stopping && file == chunk_file(out_, chunk_)) done = true;
  }
  void did_pause_recording(const std::filesystem::path&) override {}
  void did_resume_recording(const std::filesystem::path&) override {}
  // Seconds recorded across the chunks.
  double recorded_seconds() {
    auto session = session_.lock();
    if (!session) return 0;
    const media::RecordedDuration recorded = session->recorded_duration();
    return recorded.file_number <= 0
               ? 0
               : (recorded.file_number - 1) * kChunkSeconds + recorded.seconds;
  }
  static double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::atomic<bool> stopping{false};
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  std::atomic<double> began{-1};  // when the recording was asked for, on the steady clock

 private:
  std::string out_;
  bool live_;
  std::weak_ptr<media::CaptureSession> session_;
  std::atomic<int> chunk_{1};
};

// What a capture child leaves beside its first file: pictures written, dropped and left out, live
// exports started and given up, and the seconds from Start to Stop on the
// wall clock.
struct CaptureReport {
  int written = 0;
  int dropped = -1;
  int left_out = 0;
  int live_started = 0;
  int live_given_up = 0;
  int live_catch_ups = 0;
  double wall_recorded = 0;
};

std::filesystem::path report_file(const std::string& out) {
  return out + ".report";
}

CaptureReport read_report(const std::string& out) {
  CaptureReport report;
  if (std::FILE* in = std::fopen(report_file(out).c_str(), "r")) {
    if (std::fscanf(in, "%d %d %d %d %d %d %lf", &report.written, &report.dropped, &report.left_out,
                    &report.live_started, &report.live_given_up, &report.live_catch_ups,
                    &report.wall_recorded) != 7) {
      report.dropped = -1;
    }
    std::fclose(in);
  }
  return report;
}

// Records into `out` (and the chunk files after it) for `seconds`, then writes what the session
// counted beside it.
int record_for(const std::shared_ptr<media::CaptureSession>& session, Finished& delegate,
               double seconds, const std::string& out) {
  delegate.watch(session);
  session->start_running();
  // The recording's time begins when it is asked for, as at the press of Start.
  delegate.began = Finished::seconds_now();
  session->start_recording(out);
  // A benchmark may sleep: it watches the clock, not the logic.
  while (delegate.recorded_seconds() < seconds && !delegate.failed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  delegate.stopping = true;
  const double stopped = Finished::seconds_now();
  session->stop_recording();
  while (!delegate.done && !delegate.failed)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  session->stop_running();
  auto* ffmpeg_session = dynamic_cast<media::FfmpegCaptureSession*>(session.get());
  if (ffmpeg_session) {
    const auto statistics = ffmpeg_session->statistics();
    if (std::FILE* report = std::fopen(report_file(out).c_str(), "w")) {
      std::fprintf(report, "%d %d %d %d %d %d %.3f\n", statistics.frames_written,
                   statistics.frames_dropped, statistics.frames_left_out,
                   statistics.live_exports_started, statistics.live_exports_given_up,
                   statistics.live_export_catch_ups, stopped - delegate.began);
      std::fclose(report);
    }
  }
  return delegate.failed ? 3 : 0;
}

int capture_child(const std::string& display, const std::string& pulse, double seconds,
                  const std::string& out, bool live) {
  media::FfmpegCaptureBackend backend({display, pulse, 1.0});
  auto microphone = backend.default_audio_device();
  std::shared_ptr<media::CaptureSession> session = backend.make_session();
  auto delegate = std::make_shared<Finished>(out, live);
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
  return record_for(session, *delegate, seconds, out);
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
  std::shared_ptr<media::CaptureSession> session = backend.make_session();
  auto delegate = std::make_shared<Finished>(out, false);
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
  return record_for(session, *delegate, seconds, out);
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

int paint_child(const std::string& display) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  quorbly::test_support::ScreenPainter painter(display,
                                               quorbly::test_support::ScreenPainter::Scene::square);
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
          // Its counts (pictures written, duplicated, dropped), read afterwards.
          "-progress", out + ".progress",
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

double ratio(double ours, double theirs) {
  return theirs > 0 ? ours / theirs : 0;
}

// The goal for pictures: at most 1 % of those the wall clock calls for missing.
constexpr double kMostMissing = 0.01;

const char* met(bool held) {
  return held ? "met" : "missed";
}

// One capture as counted: CPU (its own and the X server's meanwhile), the pictures written, those
// really grabbed (the command-line tool's duplicates of a picture it already had are not), and
// those the wall clock calls for at 30 a second.
struct Counted {
  Usage usage;
  double x_cpu_seconds = 0;
  int written = 0;
  int grabbed = 0;
  int expected = 0;
  double missing() const {
    return expected > 0 ? 1.0 - static_cast<double>(grabbed) / expected : 1;
  }
};

void capture_header() {
  std::printf("  %-30s %8s %9s %8s %8s %8s %8s %8s %8s  %s\n", "", "cpu s/s", "X cpu s/s", "wall s",
              "written", "grabbed", "expected", "missing", "peak MB", "goal: at most 1 % missing");
}

void capture_row(const char* name, const Counted& counted, double seconds,
                 const std::string& note = "") {
  std::printf("  %-30s %8.2f %9.2f %8.2f %8d %8d %8d %7.1f%% %8.1f  %s%s%s\n", name,
              counted.usage.cpu_seconds / seconds, counted.x_cpu_seconds / seconds,
              counted.usage.wall_seconds, counted.written, counted.grabbed, counted.expected,
              counted.missing() * 100, counted.usage.peak_megabytes,
              met(counted.missing() <= kMostMissing), note.empty() ? "" : "; ", note.c_str());
  if (counted.usage.status != 0) std::printf("    (exit status %d)\n", counted.usage.status);
}

// Pictures in all of a capture's chunk files.
int pictures_in_capture(const std::string& out) {
  int pictures = 0;
  for (const std::string& chunk : chunks_of(out))
    pictures += pictures_in(chunk);
  return pictures;
}

// Our capture into `out`, counted: expected pictures from the seconds between Start and Stop.
Counted count_ours(const Usage& usage, const std::string& out, double x_cpu_seconds) {
  const CaptureReport report = read_report(out);
  Counted counted{usage, x_cpu_seconds};
  counted.written = counted.grabbed = pictures_in_capture(out);
  counted.expected = static_cast<int>(report.wall_recorded * 30 + 0.5);
  return counted;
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

// The command-line tool's capture into `out`, counted. With one output, from its progress report:
// the pictures it wrote less those it duplicated to keep its rate. With a second output its count
// of duplicates covers both, each repeating pictures on its own, so the pictures of the recording
// that differ from the one before are counted instead (a picture the screen did not change in
// between is counted as missing there).
Counted count_cli(const Usage& usage, const std::string& out, double seconds, double x_cpu_seconds,
                  bool one_output = true) {
  Counted counted{usage, x_cpu_seconds};
  counted.written = pictures_in(out);
  if (one_output) {
    int duplicated = 0;
    std::ifstream progress(out + ".progress");
    for (std::string line; std::getline(progress, line);) {
      if (line.rfind("dup_frames=", 0) == 0) duplicated = std::atoi(line.c_str() + 11);
    }
    counted.grabbed = counted.written - duplicated;
  } else {
    counted.grabbed = distinct_pictures_in(out);
  }
  counted.expected = static_cast<int>(seconds * 30 + 0.5);
  return counted;
}

// One of our captures measured, with what it reported and wrote.
struct CaptureRun {
  Usage usage;
  std::string file;
  double x_cpu_seconds = 0;  // the X server's meanwhile
};

// Whether every chunk's live export is whole; else the first fault.
media::Status live_exports_whole(const std::string& out) {
  for (const std::string& chunk : chunks_of(out)) {
    if (media::Status whole = media::MovieExporter::check_export(chunk, chunk + ".mp4"); !whole)
      return whole;
  }
  return media::Status::success();
}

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
      "\nCapture with each chunk's 720p export made while it is recorded, %.0f s in chunks of "
      "%.0f s, %d cores\n",
      seconds, kChunkSeconds, cores);
  capture_header();
  // The CPU counts the export made afterwards in place of a live export that gave up.
  int given_up_in_all = 0;
  auto live_row = [&](const char* name, const CaptureRun& run) {
    const CaptureReport report = read_report(run.file);
    Counted counted = count_ours(run.usage, run.file, run.x_cpu_seconds);
    char note[200];
    std::snprintf(note, sizeof note, "dropped %d, left out %d", report.dropped, report.left_out);
    std::string live = note;
    if (report.live_started > 0) {
      const media::Status whole = live_exports_whole(run.file);
      given_up_in_all += report.live_given_up;
      if (report.live_given_up > 0) {
        counted.usage.cpu_seconds += export_alone.cpu_seconds * report.live_given_up;
        live += "; live exports given up " + std::to_string(report.live_given_up) + " of " +
                std::to_string(report.live_started) + " (exported afterwards, counted)";
      } else {
        live += whole ? "; live exports complete" : "; live exports not whole: " + whole.error;
      }
      if (report.live_catch_ups > 0) live += ", hurried " + std::to_string(report.live_catch_ups);
    }
    capture_row(name, counted, seconds, live);
    return counted;
  };
  const Counted alone_counted = live_row("capture alone", alone);
  const Counted live_counted = live_row("capture and export", capture("live.mov", true));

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
  live_row(busy_name, busy_alone);
  std::snprintf(busy_name, sizeof busy_name, "busy (%d spinning), and export", load);
  live_row(busy_name, busy_live);

  std::printf(
      "  ratio capture and export / (capture alone + export afterwards): cpu %.2f (ceiling 1.00)\n",
      ratio(live_counted.usage.cpu_seconds,
            alone_counted.usage.cpu_seconds +
                export_alone.cpu_seconds * chunks_of(alone.file).size()));
  std::printf("  ratio capture and export / capture alone: cpu %.2f\n",
              ratio(live_counted.usage.cpu_seconds, alone_counted.usage.cpu_seconds));
  std::printf("  live exports given up in this section: %d (goal: none, %s)\n", given_up_in_all,
              met(given_up_in_all == 0));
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
  capture_header();
  auto capture = [&](const std::string& road) {
    const std::string file = (folder / (road + ".mov")).string();
    const Usage usage = measure({self(), "--child-screen", road, display, portal.bus_address(),
                                 std::to_string(seconds), file},
                                cores);
    return count_ours(usage, file, 0);
  };
  const Counted x11 = capture("x11");
  const Counted through_portal = capture("portal");
  capture_row("x11 grab", x11, seconds);
  capture_row("portal + PipeWire", through_portal, seconds);
  const double cpu_ratio = ratio(through_portal.usage.cpu_seconds, x11.usage.cpu_seconds);
  std::printf("  ratio portal/x11: cpu %.2f (goal: at most 1.20, %s)\n", cpu_ratio,
              met(cpu_ratio <= 1.2));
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
  int our_pictures = 0;
  double our_seconds = 0;
  for (const std::string& file : chunks_of(chunk)) {
    our_pictures += distinct_pictures_in(file);
    our_seconds += duration_of(file);
  }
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
  if (!args.empty() && args[0] == "--child-paint" && args.size() == 2) {
    return paint_child(args[1]);
  }
  double seconds = 50;
  int cores = 2;
  int rounds = 3;
  int load = 1;
  std::string scene_name = "desktop";
  std::vector<std::string> options = args;
  const bool live_only = std::erase(options, "--live-only") > 0;
  const bool portal_only = std::erase(options, "--portal-only") > 0;
  const bool gnome = std::erase(options, "--gnome") > 0;
  for (size_t i = 0; i + 1 < options.size(); i += 2) {
    if (options[i] == "--seconds") seconds = std::stod(options[i + 1]);
    if (options[i] == "--cores") cores = std::stoi(options[i + 1]);
    if (options[i] == "--rounds") rounds = std::max(1, std::stoi(options[i + 1]));
    if (options[i] == "--load") load = std::max(0, std::stoi(options[i + 1]));
    if (options[i] == "--scene") scene_name = options[i + 1];
  }
  // The median of `rounds` runs of each, taken in turns: each figure's own median.
  auto median_of = [&](const std::vector<std::string>& first,
                       const std::vector<std::string>& second) {
    std::vector<Usage> a;
    std::vector<Usage> b;
    for (int round = 0; round < rounds; ++round) {
      a.push_back(measure(first, cores));
      b.push_back(measure(second, cores));
    }
    return std::pair<Usage, Usage>{median_usage(a), median_usage(b)};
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
  const auto scene = quorbly::bench::scene_named(scene_name);
  if (!scene) {
    std::fprintf(stderr, "--scene takes desktop or square\n");
    return 1;
  }
  const auto folder = quorbly::test_support::make_temp_dir("media-benchmark");
  // The screen's content, for the whole run.
  quorbly::test_support::ChildProcess painter;
  std::optional<quorbly::bench::DesktopScene> desktop_scene;
  if (*scene == quorbly::bench::SceneKind::square) {
    painter = quorbly::test_support::ChildProcess({self(), "--child-paint", xvfb.display()});
  } else {
    desktop_scene.emplace(xvfb.display(), folder / "scene");
    if (!desktop_scene->error().empty()) {
      std::fprintf(stderr, "%s\n", desktop_scene->error().c_str());
      return 1;
    }
  }
  const std::string ours_chunk = (folder / "ours.mov").string();
  const std::string cli_chunk = (folder / "cli.mov").string();
  if (portal_only) {
    screen_roads_section(xvfb.display(), seconds, cores, folder);
    return 0;
  }

  std::printf(
      "Capture of %dx%d (%s) at 30 frames a second with a microphone, %.0f s in chunks of %.0f s, "
      "%d cores\n",
      screen_width, screen_height, quorbly::bench::name_of(*scene), seconds, kChunkSeconds, cores);
  capture_header();
  const double scene_before = desktop_scene ? desktop_scene->cpu_seconds() : 0;
  const double x_before = quorbly::test_support::cpu_seconds_of(xvfb.pid());
  const Usage ours = measure({self(), "--child-capture", xvfb.display(), pulse.server(),
                              std::to_string(seconds), ours_chunk},
                             cores);
  const CaptureRun ours_run{ours, ours_chunk,
                            quorbly::test_support::cpu_seconds_of(xvfb.pid()) - x_before};
  if (desktop_scene) {
    std::printf("  (the scene itself: %.2f CPU-s/s, not counted in any row)\n",
                (desktop_scene->cpu_seconds() - scene_before) / ours.wall_seconds);
  }
  if (live_only) {
    const Usage exported =
        measure({self(), "--child-export", ours_chunk, (folder / "ours.mp4").string()}, cores);
    live_export_section(xvfb.display(), pulse.server(), seconds, cores, load, xvfb.pid(), folder,
                        ours_run, exported);
    return 0;
  }
  auto x_cpu_of = [&](auto&& run) {
    const double before = quorbly::test_support::cpu_seconds_of(xvfb.pid());
    const Usage usage = run();
    return std::pair<Usage, double>{usage,
                                    quorbly::test_support::cpu_seconds_of(xvfb.pid()) - before};
  };
  const auto [cli, cli_x] = x_cpu_of([&] {
    return measure(cli_capture(ffmpeg, xvfb.display(), pulse.server(), seconds, cli_chunk), cores);
  });
  const Counted ours_counted = count_ours(ours, ours_chunk, ours_run.x_cpu_seconds);
  const Counted cli_counted = count_cli(cli, cli_chunk, seconds, cli_x);
  capture_row("quorbly", ours_counted, seconds);
  int ours_distinct = 0;
  for (const std::string& chunk : chunks_of(ours_chunk))
    ours_distinct += distinct_pictures_in(chunk);
  capture_row("ffmpeg", cli_counted, seconds,
              "pictures unlike the one before: ffmpeg " +
                  std::to_string(distinct_pictures_in(cli_chunk)) + ", quorbly " +
                  std::to_string(ours_distinct));
  std::printf(
      "  ratio quorbly/ffmpeg: cpu %.2f (with the X server %.2f), peak memory %.2f; pictures "
      "grabbed quorbly/ffmpeg %.3f\n",
      ratio(ours.cpu_seconds, cli.cpu_seconds),
      ratio(ours.cpu_seconds + ours_run.x_cpu_seconds, cli.cpu_seconds + cli_x),
      ratio(ours.peak_megabytes, cli.peak_megabytes),
      ratio(ours_counted.grabbed, cli_counted.grabbed));
  // The application's real road: every chunk also makes its 720p export as it goes (the CPU
  // counts the export afterwards of a chunk whose live export gave up), beside the tool writing
  // the same two files from one capture.
  const std::string ours_both = (folder / "ours-both.mov").string();
  const auto [ours_road, ours_road_x] = x_cpu_of([&] {
    return measure({self(), "--child-capture-live", xvfb.display(), pulse.server(),
                    std::to_string(seconds), ours_both},
                   cores);
  });
  std::vector<std::string> cli_both =
      cli_capture(ffmpeg, xvfb.display(), pulse.server(), seconds, cli_chunk);
  const auto cli_second = cli_export_output(seconds, (folder / "cli-both.mp4").string());
  cli_both.insert(cli_both.end(), cli_second.begin(), cli_second.end());
  const auto [cli_road, cli_road_x] = x_cpu_of([&] { return measure(cli_both, cores); });
  const CaptureReport road_report = read_report(ours_both);
  const bool road_whole = road_report.live_given_up == 0 && live_exports_whole(ours_both);
  Counted ours_road_counted = count_ours(ours_road, ours_both, ours_road_x);
  if (!road_whole) {
    for (const std::string& chunk : chunks_of(ours_both)) {
      if (media::MovieExporter::check_export(chunk, chunk + ".mp4")) continue;
      ours_road_counted.usage.cpu_seconds +=
          measure({self(), "--child-export", chunk, chunk + ".mp4"}, cores).cpu_seconds;
    }
  }
  capture_row("quorbly + live export", ours_road_counted, seconds,
              "live exports given up " + std::to_string(road_report.live_given_up) + " of " +
                  std::to_string(road_report.live_started) + " (goal: none, " + met(road_whole) +
                  ")");
  capture_row("ffmpeg, both files", count_cli(cli_road, cli_chunk, seconds, cli_road_x, false),
              seconds);
  std::printf(
      "  ratio quorbly/ffmpeg writing both files: cpu %.2f (with the X server %.2f), peak memory "
      "%.2f\n",
      ratio(ours_road_counted.usage.cpu_seconds, cli_road.cpu_seconds),
      ratio(ours_road_counted.usage.cpu_seconds + ours_road_x, cli_road.cpu_seconds + cli_road_x),
      ratio(ours_road.peak_megabytes, cli_road.peak_megabytes));

  std::printf(
      "\nExport of the first recorded chunk (%.0f s, 1080p) to 720p with 2 threads, %d cores, the "
      "median of %d rounds\n",
      duration_of(ours_chunk), cores, rounds);
  std::printf("  %-40s %10s %10s %10s\n", "", "wall s", "cpu s", "peak MB");
  auto export_row = [](const char* name, const Usage& usage) {
    std::printf("  %-40s %10.2f %10.2f %10.1f%s\n", name, usage.wall_seconds, usage.cpu_seconds,
                usage.peak_megabytes, usage.status == 0 ? "" : "  (failed)");
  };
  const auto [ours_export, cli_export_alone] =
      median_of({self(), "--child-export", ours_chunk, (folder / "ours.mp4").string()},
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
