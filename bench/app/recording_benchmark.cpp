// Recordings through the whole real pipeline (the screen recorder capturing a 1920x1080 Xvfb
// screen with moving content and a microphone, the compressor, the upload client and the
// development server as a process of its own), driven by the recording controller on Qt's main
// loop. Prints figures beside a floor measured in the same run; asserts nothing.
//
//   recording_benchmark [--lengths 20,60,180] [--timeline] [--long SECONDS] [--sample SECONDS]
//                       [--scene desktop|square]
//
// The screen shows a person's desktop (a terminal scrolling about 45 lines a second and a small
// video playing, in processes of their own) or, with --scene square, one square moving on a flat
// background, painted by a thread of this process (counted in its CPU).
// Link ready: for each length (stopped half a second short of it), the time from Stop to the
// screencast being uploaded (and to it being ready to share), beside the floor: the upload of that
// recording's last chunk, exported, alone, done right after (what physically remains at Stop: the
// export is made while the chunk is recorded), within 1 s of which it should be whatever the
// length. Each recording also prints the pipeline's CPU per second recorded (this process, which
// captures, exports and uploads, and the X server), its pictures written against those the wall
// clock calls for (30 a second from the first picture to Stop), and how its live exports went.
// --timeline prints each recording's chunk files and pipeline steps in seconds from its Stop. Each
// figure is printed beside its goal (link ready within 1 s of Stop, at most 1 % of the pictures
// missing, no live export given up; with --long, at most 150 MB at the peak and no growth).
// --long: one recording of that many seconds (e.g. 600) instead, with this process's resident
// memory sampled every --sample seconds (10) while it records, printed with its slope: it must stay
// flat. The sample after Stop is printed apart, outside the slope.
// Run it under `taskset -c 0,1` to model two cores.
#include <QCoreApplication>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/api/upload_api.h"
#include "app/api/web_api.h"
#include "app/controllers/recording_controller.h"
#include "app/controllers/screencasts_controller.h"
#include "app/lib/config.h"
#include "app/lib/input_preference.h"
#include "app/lib/media_chunk_exporter.h"
#include "app/lib/notifications.h"
#include "app/lib/screen_recorder.h"
#include "app/lib/upload_api_client.h"
#include "app/models/screencast.h"
#include "app/models/user_session.h"
#include "app/models/video_chunk.h"
#include "bench/app/dev_service.h"
#include "bench/scene/desktop_scene.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/process_activity.h"
#include "platform/core/qt_event_loop.h"
#include "platform/core/user_defaults.h"
#include "platform/media/capture_backend.h"
#include "platform/media/ffmpeg_capture_backend.h"
#include "platform/media/linked_media_module.h"
#include "platform/media/live_export.h"
#include "platform/media/media_probe.h"
#include "platform/media/movie_exporter.h"
#include "platform/media/x11_pulse_source_factory.h"
#include "platform/net/keychain.h"
#include "tests/support/child_process.h"
#include "tests/support/core/memory_pasteboard.h"
#include "tests/support/net/memory_keychain.h"
#include "tests/support/pulse_audio_server.h"
#include "tests/support/xvfb_server.h"

namespace fs = std::filesystem;
using quorbly::bench::now_seconds;
using quorbly::bench::pump_until;

namespace {

constexpr auto kPatience = std::chrono::minutes(10);

// Alerts would block the run: they are noted and printed.
struct NotedAlerts final : platform::core::AlertPresenter {
  std::size_t run_modal(const platform::core::Alert& alert) override {
    std::printf("  alert: %s %s\n", alert.message.c_str(), alert.informative_text.c_str());
    ++shown;
    return 0;
  }
  int shown = 0;
};

// Keeps a second name of every recorded chunk file as it appears, so the last one can be
// exported again for the floor after the pipeline has deleted its own.
class ChunkKeeper {
 public:
  ChunkKeeper(fs::path watched, fs::path kept) : watched_(std::move(watched)), kept_(kept) {
    fs::create_directories(kept_);
    thread_ = std::thread([this] { run(); });
  }
  ~ChunkKeeper() {
    stopping_ = true;
    thread_.join();
  }
  // The kept copy of a recording's highest-numbered chunk.
  fs::path last_chunk_of(const std::string& screencast_id) {
    std::lock_guard lock(mutex_);
    auto it = last_.find(screencast_id);
    return it == last_.end() ? fs::path() : it->second.second;
  }
  // The kept copies of all a recording's chunks.
  std::vector<fs::path> chunks_of(const std::string& screencast_id) {
    std::lock_guard lock(mutex_);
    auto it = all_.find(screencast_id);
    return it == all_.end() ? std::vector<fs::path>{} : it->second;
  }

 private:
  void run() {
    while (!stopping_) {
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(watched_, error);
           !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != ".mov") continue;
        // <captures>/<id>/chunks/<n>.mov
        const std::string id = path.parent_path().parent_path().filename().string();
        const fs::path copy = kept_ / (id + "-" + path.filename().string());
        std::error_code link_error;
        if (fs::exists(copy, link_error)) continue;
        fs::create_hard_link(path, copy, link_error);
        if (link_error) continue;
        const int number = std::atoi(path.stem().c_str());
        std::lock_guard lock(mutex_);
        auto& last = last_[id];
        if (number >= last.first) last = {number, copy};
        all_[id].push_back(copy);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  fs::path watched_;
  fs::path kept_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, std::pair<int, fs::path>> last_;
  std::map<std::string, std::vector<fs::path>> all_;
  std::thread thread_;
};

// The application's chunk exporter, counting the chunks whose export made while they were
// recorded gave up, so that they were exported again afterwards.
class CountingExporter final : public quorbly::ChunkExporter {
 public:
  bool can_export(const std::string& source_path, std::string& error) override {
    return exporter_.can_export(source_path, error);
  }
  bool export_chunk(const std::string& source_path, const std::string& output_path,
                    std::string& error) override {
    platform::media::LiveExport::wait_until_settled(output_path);
    ++exported_;
    if (!platform::media::MovieExporter::check_export(source_path, output_path)) ++again_;
    return exporter_.export_chunk(source_path, output_path, error);
  }
  // Chunks exported, and of those exported again after they were recorded.
  std::pair<int, int> take_counts() { return {exported_.exchange(0), again_.exchange(0)}; }

 private:
  quorbly::MediaChunkExporter exporter_{std::make_shared<platform::media::LinkedMediaModule>()};
  std::atomic<int> exported_{0};
  std::atomic<int> again_{0};
};

struct Recorded {
  bool ok = false;
  double recorded = 0;          // seconds of recording
  double to_ready = 0;          // Stop to ready to share (the link copied)
  double to_uploaded = 0;       // Stop to every chunk uploaded
  double wall_recorded = 0;     // seconds on the wall clock from the first picture to Stop
  double cpu_per_second = 0;    // this process from Start to uploaded, per second recorded
  double x_cpu_per_second = 0;  // the X server's, the same way
  int chunks_exported = 0;
  int chunks_exported_again = 0;  // their live export gave up
  std::shared_ptr<quorbly::Screencast> screencast;
  std::vector<std::pair<double, double>> memory;  // (seconds into the recording, MB), recording
  double memory_after_stop = 0;                   // MB, once uploaded
};

class Bench {
 public:
  Bench(NotedAlerts& alerts, quorbly::UserSession& session, std::shared_ptr<quorbly::WebAPI> api,
        pid_t x_server)
      : alerts_(alerts),
        x_server_(x_server),
        preference_(platform::core::UserDefaults::standard(),
                    [] {
                      auto devices = platform::media::CaptureBackend::shared()->audio_devices();
                      return devices ? *devices : std::vector<platform::media::AudioDevice>();
                    }),
        list_(*api),
        controller_(collaborators(session, api)) {
    ready_observer_ =
        platform::core::observe(quorbly::ScreencastReadyToShare, [this](const auto& notice) {
          ready_at_ = now_seconds();
          shared_ = std::any_cast<std::shared_ptr<quorbly::Screencast>>(notice.object);
        });
    // The pipeline's trace lines, timed, to show where the time after Stop goes.
    platform::core::set_trace_sink([this](const std::string& text) {
      std::lock_guard lock(traces_mutex_);
      traces_.emplace_back(now_seconds(), text);
    });
  }
  ~Bench() { platform::core::set_trace_sink(nullptr); }

  // The chunk pipeline's trace lines of the last recording, in seconds from its Stop.
  std::string timeline() {
    std::lock_guard lock(traces_mutex_);
    std::string text;
    char line[160];
    for (const auto& [at, trace] : traces_) {
      const bool chunk = trace.find(" - ") != std::string::npos;
      const bool file = trace.rfind("Started recording to ", 0) == 0;
      if (!chunk && !file && trace.rfind("Stopping", 0) != 0) continue;
      std::string what = file ? "chunk file " + fs::path(trace).filename().string() : trace;
      std::snprintf(line, sizeof line, "    %+8.2f s  %s\n", at - stopped_at_, what.c_str());
      text += line;
    }
    return text;
  }

  Recorded record(double seconds, double sample_every) {
    Recorded result;
    shared_.reset();
    {
      std::lock_guard lock(traces_mutex_);
      traces_.clear();
    }
    const int alerts_before = alerts_.shown;
    exporter_->take_counts();
    const double cpu_before = quorbly::test_support::cpu_seconds_of(::getpid());
    const double x_cpu_before = quorbly::test_support::cpu_seconds_of(x_server_);
    controller_.start_recording();
    auto recorded = [&] {
      auto recorder = controller_.active_screen_recorder();
      return recorder ? recorder->recorded_duration_in_seconds() : 0.0;
    };
    double next_sample = 0;
    double began = -1;
    const bool reached = pump_until(
        [&] {
          const double now = recorded();
          if (began < 0 && now > 0) began = now_seconds() - now;
          if (sample_every > 0 && now >= next_sample) {
            result.memory.emplace_back(now, quorbly::bench::resident_megabytes());
            next_sample += sample_every;
          }
          return now >= seconds || alerts_.shown != alerts_before;
        },
        std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 120000));
    result.recorded = recorded();
    if (!reached || alerts_.shown != alerts_before) return result;
    const double stopped_at = stopped_at_ = now_seconds();
    result.wall_recorded = stopped_at - began;
    platform::core::post(quorbly::StopRecording);
    const bool uploaded = pump_until(
        [&] { return (shared_ && shared_->is_uploaded()) || alerts_.shown != alerts_before; },
        kPatience);
    if (!uploaded || alerts_.shown != alerts_before) return result;
    result.to_uploaded = now_seconds() - stopped_at;
    result.to_ready = ready_at_ - stopped_at;
    result.screencast = shared_;
    const double recorded_seconds = std::max(0.001, result.recorded);
    result.cpu_per_second =
        (quorbly::test_support::cpu_seconds_of(::getpid()) - cpu_before) / recorded_seconds;
    result.x_cpu_per_second =
        (quorbly::test_support::cpu_seconds_of(x_server_) - x_cpu_before) / recorded_seconds;
    std::tie(result.chunks_exported, result.chunks_exported_again) = exporter_->take_counts();
    if (sample_every > 0) result.memory_after_stop = quorbly::bench::resident_megabytes();
    // Let the pipeline's last completions and deletions run before anything else is timed.
    pump_until([] { return false; }, std::chrono::seconds(2));
    result.ok = true;
    return result;
  }

 private:
  // The application's pipeline, listing into this bench's list.
  quorbly::RecordingController::Collaborators collaborators(quorbly::UserSession& session,
                                                            std::shared_ptr<quorbly::WebAPI> api) {
    quorbly::RecordingController::Collaborators c;
    c.web_service = std::move(api);
    // The desktop's services as installed in main, which outlives the bench.
    c.alerts = std::shared_ptr<platform::core::AlertPresenter>(std::shared_ptr<void>(), &alerts_);
    c.activities = std::shared_ptr<platform::core::ProcessActivities>(
        std::shared_ptr<void>(), &platform::core::ProcessActivities::shared());
    c.capture_backend = platform::media::CaptureBackend::shared();
    c.auto_copies_to_clipboard = [] { return false; };
    c.write_to_clipboard = [](const std::string&) {};
    c.chosen_inputs = quorbly::RecordingController::inputs_chosen_in(preference_);
    c.chunk_exporter = exporter_;
    c.chunk_upload_client = std::make_shared<quorbly::UploadApiClient>(session);
    c.screencasts_controller = &list_;
    return c;
  }

  NotedAlerts& alerts_;
  pid_t x_server_;
  std::shared_ptr<CountingExporter> exporter_ = std::make_shared<CountingExporter>();
  quorbly::InputPreference preference_;
  quorbly::ScreencastsController list_;
  quorbly::RecordingController controller_;
  std::shared_ptr<quorbly::Screencast> shared_;
  double ready_at_ = 0;
  double stopped_at_ = 0;
  platform::core::NotificationObserver ready_observer_;
  std::mutex traces_mutex_;
  std::vector<std::pair<double, std::string>> traces_;
};

// The floor: the upload of `chunk`, exported, into a new screencast, alone. The export (made
// first, and timed apart) is not part of it: the application makes it while the chunk is recorded.
struct Floor {
  bool ok = false;
  double export_seconds = 0;  // not in the floor
  double upload_seconds = 0;
};

Floor measure_floor(quorbly::WebAPI& api, quorbly::UserSession& session, const fs::path& chunk,
                    const fs::path& folder) {
  Floor floor;
  std::shared_ptr<quorbly::Screencast> screencast;
  bool created = false;
  api.create_recording([&](bool success, std::shared_ptr<quorbly::Screencast> made) {
    created = true;
    if (success) screencast = made;
  });
  if (!pump_until([&] { return created; }, std::chrono::seconds(30)) || !screencast) return floor;
  const fs::path output = folder / "floor.mp4";
  fs::remove(output);
  std::string error;
  double started = now_seconds();
  if (!quorbly::MediaChunkExporter(std::make_shared<platform::media::LinkedMediaModule>())
           .export_chunk(chunk.string(), output.string(), error)) {
    std::printf("  floor export failed: %s\n", error.c_str());
    return floor;
  }
  floor.export_seconds = now_seconds() - started;
  auto video_chunk = std::make_shared<quorbly::VideoChunk>();
  video_chunk->set_screencast_id(screencast->id());
  video_chunk->set_chunk_number(1);
  video_chunk->set_final_chunk(true);
  video_chunk->set_compressed_file_path(output.string());
  bool done = false;
  bool uploaded = false;
  started = now_seconds();
  quorbly::UploadAPI uploads(session);
  uploads.upload_video_chunk(
      video_chunk, [](std::int64_t) {},
      [&](bool success) {
        done = true;
        uploaded = success;
      });
  if (!pump_until([&] { return done; }, kPatience) || !uploaded) return floor;
  floor.upload_seconds = now_seconds() - started;
  floor.ok = true;
  return floor;
}

std::vector<double> parse_lengths(const std::string& text) {
  std::vector<double> lengths;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) lengths.push_back(std::stod(item));
  }
  return lengths;
}

// Pictures in a recording's chunk files.
int pictures_of(const std::vector<fs::path>& chunks) {
  int written = 0;
  for (const fs::path& chunk : chunks) {
    auto packets = platform::media::MediaProbe::packets(chunk);
    if (!packets) continue;
    written += static_cast<int>(std::count_if(packets->begin(), packets->end(), [](auto& p) {
      return p.type == platform::media::MediaType::video;
    }));
  }
  return written;
}

// Least-squares slope of (x, y).
double slope(const std::vector<std::pair<double, double>>& points) {
  const double n = static_cast<double>(points.size());
  if (n < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<double> lengths{20, 60, 180};
  double long_seconds = 0;
  double sample_every = 10;
  bool timeline = false;
  std::string scene_name = "desktop";
  for (size_t i = 0; i < args.size(); ++i) {
    const bool valued = i + 1 < args.size();
    if (args[i] == "--timeline") timeline = true;
    if (args[i] == "--scene" && valued) scene_name = args[++i];
    if (args[i] == "--lengths" && valued) lengths = parse_lengths(args[++i]);
    if (args[i] == "--long" && valued) long_seconds = std::stod(args[++i]);
    if (args[i] == "--sample" && valued) sample_every = std::max(1.0, std::stod(args[++i]));
  }

  platform::core::QtEventLoop loop;
  const fs::path folder = quorbly::test_support::make_temp_dir("recording-benchmark");
  const fs::path home = folder / "home";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);

  quorbly::test_support::XvfbServer xvfb(1920, 1080);
  quorbly::test_support::PulseAudioServer pulse;
  if (!xvfb.is_ready() || !pulse.is_ready()) {
    std::fprintf(stderr, "Xvfb or PulseAudio did not start\n");
    return 1;
  }
  const auto scene = quorbly::bench::scene_named(scene_name);
  if (!scene) {
    std::fprintf(stderr, "--scene takes desktop or square\n");
    return 1;
  }
  const quorbly::bench::ScreenContent content(*scene, xvfb.display(), folder / "scene");
  if (!content.error().empty()) {
    std::fprintf(stderr, "%s\n", content.error().c_str());
    return 1;
  }
  platform::media::CaptureBackend::set_shared(
      std::make_shared<platform::media::FfmpegCaptureBackend>(
          platform::media::X11PulseSourceFactory::Options{xvfb.display(), pulse.server(), 1.0}));
  quorbly::bench::DevService service(folder / "service");
  if (!service.is_ready()) {
    std::fprintf(stderr, "The development server did not start: %s\n",
                 service.request_log().c_str());
    return 1;
  }
  quorbly::Config::set_settings(service.settings());
  platform::net::Keychain::set_standard(std::make_shared<platform::net::MemoryKeychain>());
  platform::core::Pasteboard::set_general(std::make_shared<platform::core::MemoryPasteboard>());
  platform::core::UserDefaults::set_standard(std::make_shared<platform::core::UserDefaults>(
      home / "defaults.json", "com.example.Benchmark"));
  platform::core::UserDefaults::standard().store_setting(
      "audio_input_unique_id", std::string(quorbly::test_support::PulseAudioServer::kMicrophone));
  auto alerts = std::make_shared<NotedAlerts>();
  platform::core::AlertPresenter::set_shared(alerts);

  quorbly::UserSession session(platform::core::UserDefaults::standard());
  auto api = std::make_shared<quorbly::WebAPI>(session);
  if (auto failure = quorbly::bench::sign_in_new_account(*api, session, "bench@example.com");
      !failure.empty()) {
    std::fprintf(stderr, "Sign-in failed: %s\n", failure.c_str());
    return 1;
  }
  const fs::path captures = quorbly::Screencast::captures_folder();
  fs::create_directories(captures);
  ChunkKeeper keeper(captures, folder / "kept");
  std::printf("Recording a 1920x1080 screen (%s) with a microphone; %d processors\n",
              quorbly::bench::name_of(*scene), quorbly::bench::usable_processors());
  Bench bench(*alerts, session, api, xvfb.pid());

  if (long_seconds > 0) {
    std::printf("\nResident memory through a %.0f s recording (this process)\n", long_seconds);
    const Recorded run = bench.record(long_seconds, sample_every);
    std::printf("  %10s %10s\n", "recorded s", "RSS MB");
    for (auto [at, megabytes] : run.memory)
      std::printf("  %10.0f %10.1f\n", at, megabytes);
    // The first minute holds the start-up (encoders, the first export): slopes are taken after
    // it. Samples that fall inside an export carry its buffers, so the slope of each minute's
    // lowest sample (what stays between exports) is printed too, and that of the second half.
    // Only the recording's own samples: the one after Stop (the exports and uploads done, their
    // buffers returned) would pull the slope down.
    std::vector<std::pair<double, double>> settled;
    std::vector<std::pair<double, double>> second_half;
    std::map<int, double> lowest_by_minute;
    for (auto point : run.memory) {
      if (point.first < 60) continue;
      settled.push_back(point);
      if (point.first >= long_seconds / 2) second_half.push_back(point);
      const int minute = static_cast<int>(point.first / 60);
      auto [it, inserted] = lowest_by_minute.emplace(minute, point.second);
      if (!inserted) it->second = std::min(it->second, point.second);
    }
    std::vector<std::pair<double, double>> lowest;
    for (auto [minute, megabytes] : lowest_by_minute)
      lowest.emplace_back(minute * 60.0, megabytes);
    std::printf(
        "  slope while recording, after the first minute, MB per minute: %+.2f all samples, "
        "%+.2f lowest of each minute, %+.2f second half%s\n",
        slope(settled) * 60, slope(lowest) * 60, slope(second_half) * 60,
        run.ok ? "" : "  (the recording failed)");
    double peak = 0;
    for (auto [at, megabytes] : run.memory)
      peak = std::max(peak, megabytes);
    const double growth = slope(lowest) * 60;
    std::printf("  peak of the samples %.1f MB (goal: at most 150 MB): %s\n", peak,
                peak <= 150 ? "met" : "missed");
    std::printf(
        "  growth of each minute's lowest sample %+.2f MB a minute (goal: flat, taken as at most "
        "+0.5): %s\n",
        growth, growth <= 0.5 ? "met" : "missed");
    if (run.ok) std::printf("  after Stop, once uploaded: %.1f MB\n", run.memory_after_stop);
    if (run.ok) std::printf("  link ready %.2f s after Stop\n", run.to_uploaded);
    return run.ok ? 0 : 1;
  }

  std::printf(
      "\nLink ready: Stop to uploaded, beside the upload of the last chunk alone (its export is "
      "made while it is recorded)\n");
  std::printf("  %8s %10s %10s %12s %10s %8s %12s %14s\n", "length s", "last chunk", "to ready s",
              "to uploaded s", "floor s", "ratio", "over floor", "(re-export s)");
  for (double length : lengths) {
    // Stopped half a second short, so that Stop never falls on a chunk boundary (where the last
    // chunk would be a moment long and the whole one before it still to export).
    const Recorded run = bench.record(std::max(1.0, length - 0.5), 0);
    if (!run.ok) {
      std::printf("  %8.0f  the recording failed\n", length);
      continue;
    }
    const fs::path last = keeper.last_chunk_of(run.screencast->id());
    const Floor floor = last.empty() ? Floor{} : measure_floor(*api, session, last, folder);
    if (!floor.ok) {
      std::printf("  %8.1f %10s %10.2f %12.2f  (no floor)\n", run.recorded, "", run.to_ready,
                  run.to_uploaded);
      continue;
    }
    const double over = run.to_uploaded - floor.upload_seconds;
    const auto last_info = platform::media::MediaProbe::probe(last);
    std::printf("  %8.1f %10.1f %10.2f %12.2f %10.2f %8.2f %+9.2f s (%s) %10.2f\n", run.recorded,
                last_info ? last_info->duration : 0.0, run.to_ready, run.to_uploaded,
                floor.upload_seconds, run.to_uploaded / std::max(0.001, floor.upload_seconds), over,
                over <= 1.0 ? "met" : "missed", floor.export_seconds);
    const int written = pictures_of(keeper.chunks_of(run.screencast->id()));
    const int expected = static_cast<int>(run.wall_recorded * 30 + 0.5);
    const double missing = expected > 0 ? 1.0 - static_cast<double>(written) / expected : 1.0;
    std::printf("    link ready %.2f s after Stop (goal: at most 1 s): %s\n", run.to_uploaded,
                run.to_uploaded <= 1.0 ? "met" : "missed");
    std::printf(
        "    pipeline: %.2f CPU-s per second recorded (and the X server %.2f); pictures %d of %d "
        "the wall clock calls for, %.2f %% missing (goal: at most 1 %%): %s\n",
        run.cpu_per_second, run.x_cpu_per_second, written, expected, missing * 100,
        missing <= 0.01 ? "met" : "missed");
    std::printf("    chunks exported while recorded %d of %d (goal: none given up): %s\n",
                run.chunks_exported - run.chunks_exported_again, run.chunks_exported,
                run.chunks_exported_again == 0 ? "met" : "missed");
    // The heap in use beside the resident memory: what the allocator keeps for reuse is not a leak.
    std::printf("    after it: resident memory %.1f MB, heap in use %.1f MB, %d threads\n",
                quorbly::bench::resident_megabytes(),
                static_cast<double>(::mallinfo2().uordblks) / (1024 * 1024),
                quorbly::bench::thread_count());
    if (timeline) std::printf("%s", bench.timeline().c_str());
    std::fflush(stdout);
  }
  return 0;
}
