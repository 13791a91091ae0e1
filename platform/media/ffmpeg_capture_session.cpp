/*
 * Runs a capture session on one capture thread. Configuration calls, under config_mutex_, open the
 * screen and microphone sources and the movie-file output; start_running opens the merger's
 * sources, starts the thread and then the sources, which push pictures and sound into the Engine's
 * inbox from their own threads. Recording commands are stamped with the factory's clock and queued
 * in the same inbox, so the thread's SampleMerger hands samples and commands to the output in time
 * order. stop_running closes both sources and queues a quit, on which the thread finishes the file
 * and returns.
 */
#include "platform/media/ffmpeg_capture_session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/core/thread_top.h"
#include "platform/media/capture_area.h"
#include "platform/media/movie_file_output.h"
#include "platform/media/sample_merger.h"
#include "platform/media/sound_queue.h"

namespace platform::media {

namespace {
// The longest delay of a source waited for before the other sources' samples go ahead.
constexpr std::int64_t kMaxSourceLagUs = 150000;
// Sound waiting to be encoded at most (blocks of about 20 ms: some ten seconds).
constexpr int kMaxQueuedSoundBlocks = 500;

// Builds a command without a time; queue_command stamps it when it is queued.
OutputCommand command(OutputCommand::Kind kind, std::filesystem::path file = {},
                      std::string error = {}) {
  OutputCommand result;
  result.kind = kind;
  result.file = std::move(file);
  result.error = std::move(error);
  return result;
}
}  // namespace

// Everything the capture thread works with. Shared with that thread, so that a session destroyed
// from one of its own callbacks leaves the thread something to finish with.
class FfmpegCaptureSession::Engine final : public SampleSink {
 public:
  Engine(std::shared_ptr<CaptureSourceFactory> factory, Options options)
      : factory_(std::move(factory)), options_(options), merger_(kMaxSourceLagUs) {}

  // Configuration, before the thread runs.
  void set_output(std::unique_ptr<MovieFileOutput> output) { output_ = std::move(output); }
  // Read from other threads without the lock; the output is only set while the session is not
  // running.
  MovieFileOutput* output() const { return output_.get(); }
  void open_source(SampleMerger::Source source) { merger_.open_source(source); }
  // Pictures wait `lead_us` for the sound past them, `pictures` of them at the frame rate: the
  // queue makes room for those on top of the pictures waiting to be encoded.
  void set_sound_lead(std::int64_t lead_us, int pictures) {
    merger_.set_sound_lead(lead_us);
    std::lock_guard lock(mutex_);
    // Taken under the mutex because push_video compares against it under the same mutex.
    max_queued_pictures_ = options_.max_queued_pictures + pictures;
  }

  // Until set_thread_id runs, thread_id_ holds the default id, which no thread has, so this is
  // false everywhere.
  bool on_capture_thread() const { return std::this_thread::get_id() == thread_id_.load(); }
  void set_thread_id(std::thread::id id) { thread_id_ = id; }

  void queue_command(OutputCommand command) {
    command.time_us = factory_->now_us();
    // Counted at queue time, so is_recording is true at once, before the capture thread reaches
    // the start.
    if (command.kind == OutputCommand::Kind::start) ++pending_starts_;
    // A command has no length: its time and end are both the moment it was queued.
    Inbound in{SampleMerger::commands, command.time_us, command.time_us, false, {}};
    in.event.emplace(std::move(command));
    enqueue(std::move(in));
  }

  // Goes through the inbox rather than the merger directly, since merger_ belongs to the capture
  // thread and the close must follow samples already queued.
  void close_source(SampleMerger::Source source) {
    const std::int64_t now = factory_->now_us();
    enqueue({source, now, now, true, std::nullopt});
  }

  // Lets sources waiting for room go on (and drop what they bring) once the session stops.
  void begin_closing() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    room_.notify_all();
  }

  bool push_video(VideoFrame frame, bool wait_for_room) override {
    std::unique_lock lock(mutex_);
    if (wait_for_room) {
      // A waiting source sleeps until the capture thread takes a picture off the queue or the
      // session begins closing.
      room_.wait(lock, [&] { return closing_ || queued_pictures_ < max_queued_pictures_; });
    }
    // Checked after the wait, so a source woken by begin_closing drops its picture and gets false.
    if (closing_) return false;
    if (queued_pictures_ >= max_queued_pictures_) {
      ++dropped_pictures_;
      return false;
    }
    ++queued_pictures_;
    const std::int64_t time = frame.time_us;
    Inbound in{SampleMerger::video, time, time, false, {}};
    in.event.emplace(std::move(frame));
    inbox_.push_back(std::move(in));
    arrived_.notify_one();
    return true;
  }

  void push_audio(AudioBuffer buffer) override {
    std::lock_guard lock(mutex_);
    // Sound past the limit, or arriving while closing, is dropped without being counted.
    if (closing_ || queued_sound_ >= kMaxQueuedSoundBlocks) return;
    ++queued_sound_;
    // A sound block spans from its start to its end, so the merger knows how far this source has
    // delivered.
    Inbound in{SampleMerger::audio, buffer.time_us, buffer.end_us(), false, {}};
    in.event.emplace(std::move(buffer));
    inbox_.push_back(std::move(in));
    arrived_.notify_one();
  }

  void pictures_missed(int count) override {
    std::lock_guard lock(mutex_);
    // Pictures a source says it missed are added to the same count statistics reports as dropped.
    dropped_pictures_ += count;
  }

  void source_failed(MediaType type, const std::string& error) override {
    // The failure reaches the output as a command in time order; the failed source is then closed
    // in the merger.
    queue_command(command(OutputCommand::Kind::fail, {}, error));
    close_source(type == MediaType::video ? SampleMerger::video : SampleMerger::audio);
  }

  void run() {
    if (output_) output_->prepare();
    for (;;) {
      std::deque<Inbound> arrived;
      std::int64_t now = 0;
      {
        std::unique_lock lock(mutex_);
        // Waits at most 10 ms, so the merger is asked again with a fresh time even when nothing
        // arrives.
        if (inbox_.empty()) arrived_.wait_for(lock, std::chrono::milliseconds(10));
        // Takes the whole inbox in one step; merging and encoding happen outside the lock, so
        // sources are not blocked while a picture is encoded.
        arrived.swap(inbox_);
        now = factory_->now_us();
      }
      for (auto& in : arrived) {
        if (in.closes_source) {
          merger_.close_source(in.source);
        } else {
          merger_.push(in.source, in.time_us, in.end_us, std::move(*in.event));
        }
      }
      while (auto event = merger_.pop(now)) {
        // A quit ends the thread here; anything the merger still holds is never processed.
        if (!process(*event)) return;
      }
    }
  }

  // Reads two atomics without the lock: true from queuing a start until the output reports it is
  // no longer active.
  bool is_recording() const { return pending_starts_ > 0 || output_active_; }
  int dropped_pictures() const {
    std::lock_guard lock(mutex_);
    return dropped_pictures_;
  }

 private:
  // Entries that close a source carry no event; for pictures and commands end_us equals time_us.
  struct Inbound {
    SampleMerger::Source source;
    std::int64_t time_us;
    std::int64_t end_us;
    bool closes_source;
    std::optional<CaptureEvent> event;
  };

  void enqueue(Inbound in) {
    std::lock_guard lock(mutex_);
    inbox_.push_back(std::move(in));
    arrived_.notify_one();
  }

  // False once the session is over.
  bool process(CaptureEvent& event) {
    bool go_on = true;
    if (auto* frame = std::get_if<VideoFrame>(&event)) {
      {
        std::lock_guard lock(mutex_);
        // Counts are lowered before the output encodes, so a source waiting for room can push
        // meanwhile; only pictures notify room_, as only push_video waits on it.
        --queued_pictures_;
        room_.notify_all();
      }
      if (output_) output_->take_video(*frame);
    } else if (auto* buffer = std::get_if<AudioBuffer>(&event)) {
      {
        std::lock_guard lock(mutex_);
        --queued_sound_;
      }
      if (output_) output_->take_audio(*buffer);
    } else {
      go_on = process_command(std::get<OutputCommand>(event));
    }
    // Refreshed after every event, so is_recording also turns false when the output ends a file on
    // its own.
    output_active_ = output_ && output_->is_active();
    return go_on;
  }

  bool process_command(const OutputCommand& command) {
    using Kind = OutputCommand::Kind;
    if (command.kind == Kind::start) {
      if (output_) output_->start(command.file);
      output_active_ = output_ && output_->is_active();
      // Lowered whether or not an output exists, so is_recording cannot stay true after a start
      // with nothing to start.
      --pending_starts_;
      return true;
    }
    // Without an output every command but quit is ignored, and quit still ends the thread.
    if (!output_) return command.kind != Kind::quit;
    switch (command.kind) {
      case Kind::stop:
        output_->stop(command.time_us);
        break;
      case Kind::pause:
        output_->pause(command.time_us);
        break;
      case Kind::resume:
        output_->resume(command.time_us);
        break;
      case Kind::fail:
        output_->fail(command.error);
        break;
      case Kind::quit:
        // Stopping the session finishes the file being written, as a stop would.
        output_->stop(command.time_us);
        output_->release_encoder();
        return false;
      case Kind::start:
        break;
    }
    return true;
  }

  std::shared_ptr<CaptureSourceFactory> factory_;
  Options options_;
  std::atomic<std::thread::id> thread_id_{};

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable room_;
  std::deque<Inbound> inbox_;
  int queued_pictures_ = 0;
  // Initialized from options_, which is declared above and so already set.
  int max_queued_pictures_ = options_.max_queued_pictures;
  int queued_sound_ = 0;
  int dropped_pictures_ = 0;
  bool closing_ = false;

  // Atomic because other threads read them without the mutex.
  std::atomic<int> pending_starts_{0};
  std::atomic<bool> output_active_{false};

  // Capture thread only, once running.
  SampleMerger merger_;
  std::unique_ptr<MovieFileOutput> output_;
};

FfmpegCaptureSession::FfmpegCaptureSession(std::shared_ptr<CaptureSourceFactory> factory)
    : FfmpegCaptureSession(std::move(factory), Options{}) {}

FfmpegCaptureSession::FfmpegCaptureSession(std::shared_ptr<CaptureSourceFactory> factory,
                                           Options options)
    : factory_(std::move(factory)),
      options_(options),
      engine_(std::make_shared<Engine>(factory_, options_)) {}

FfmpegCaptureSession::~FfmpegCaptureSession() {
  // Stops first, so the thread has received its quit before being joined or detached.
  stop_running();
  if (capture_thread_.joinable()) {
    // A thread cannot join itself; the lambda's copy of the engine pointer keeps the engine alive
    // until run returns.
    if (engine_->on_capture_thread()) {
      capture_thread_.detach();  // it holds the engine and ends after this callback
    } else {
      capture_thread_.join();
    }
  }
}

Status FfmpegCaptureSession::add_screen_input(const ScreenInput& input) {
  std::lock_guard lock(config_mutex_);
  if (running_ || screen_source_) return Status::failure("The session has a screen input already");
  // Accepted rates run from 1 to 120 frames per second.
  if (input.frame_rate <= 0 || input.frame_rate > 120) {
    return Status::failure("The frame rate is out of range");
  }
  auto screen = factory_->main_screen();
  if (!screen) return Status::failure(screen.error);
  auto area = CaptureArea::clamp_to_screen(input.crop, *screen);
  // The crop is clamped to the screen; an area wholly off it fails.
  if (!area) return Status::failure("The area to record does not lie on the screen");
  auto source = factory_->open_screen(*screen, CaptureArea::to_pixels(*area, *screen), input);
  if (!source) return Status::failure(source.error);
  screen_source_ = std::move(*source);
  frame_rate_ = input.frame_rate;
  return Status::success();
}

Status FfmpegCaptureSession::add_audio_input(const AudioDevice& device) {
  std::lock_guard lock(config_mutex_);
  if (running_ || audio_source_) return Status::failure("The session has a sound input already");
  auto source = factory_->open_microphone(device);
  if (!source) return Status::failure(source.error);
  // The file output needs this format for its sound stream.
  if (!(*source)->audio_format()) return Status::failure("The microphone gives no sound format");
  audio_source_ = std::move(*source);
  return Status::success();
}

Status FfmpegCaptureSession::add_movie_file_output(std::weak_ptr<FileOutputDelegate> delegate,
                                                   const VideoSettings& settings) {
  std::lock_guard lock(config_mutex_);
  if (running_ || engine_->output()) return Status::failure("The session has an output already");
  // The output takes its frame rate from the screen input, so that input must come first.
  if (!screen_source_) return Status::failure("The session has no screen input");
  if (settings.codec != "H264") return Status::failure("Only H.264 is supported");
  // Odd sizes round down to even, as the encoder uses them: 1281 becomes 1280 before being
  // compared with the minimum side.
  if ((settings.width & ~1) < CaptureArea::kMinimumSide ||
      (settings.height & ~1) < CaptureArea::kMinimumSide || settings.average_bit_rate <= 0) {
    return Status::failure("The video settings are out of range");
  }
  MovieFileOptions options;
  options.video = settings;
  options.frame_rate = frame_rate_;
  if (audio_source_) options.audio = audio_source_->audio_format();
  options.preset = options_.preset;
  options.threads = options_.encoder_threads;
  settings_ = options;
  // A file that ends at a picture takes the sound up to the start of that picture's frame slot
  // (up to half a frame past the picture's time; a stop, up to the end of the last picture's
  // slot), and its encoder hears a little of the sound after that: pictures and commands wait for
  // it.
  std::int64_t lead_us = 500000 / frame_rate_ + 1;
  if (options.audio) {
    lead_us += std::int64_t{SoundQueue::kEdgeSamples} * 1000000 / options.audio->sample_rate;
  }
  // Pictures are the lead in frames rounded up: with no sound at 30 fps, (16667 × 30 + 999999) /
  // 1000000 = 1, so the default queue of 8 grows to 9.
  engine_->set_sound_lead(lead_us, static_cast<int>((lead_us * frame_rate_ + 999999) / 1000000));
  engine_->set_output(
      std::make_unique<MovieFileOutput>(std::move(delegate), options, options_.live_export));
  return Status::success();
}

std::string FfmpegCaptureSession::output_settings_description() const {
  std::lock_guard lock(config_mutex_);
  if (!settings_) return "no output";
  const VideoSettings& v = settings_->video;
  std::ostringstream text;
  // Shows the even sizes the encoder actually uses.
  text << "codec " << v.codec << ", width " << (v.width & ~1) << ", height " << (v.height & ~1)
       << ", constant quality " << encoder_settings::kRecordingCrf << " under a bit rate of "
       << v.average_bit_rate << ", key frame at least every " << v.max_key_frame_interval
       << " frames, " << settings_->frame_rate << " frames per second, preset " << settings_->preset
       << (settings_->audio ? ", sound AAC" : ", no sound");
  return text.str();
}

void FfmpegCaptureSession::prepare_inputs(std::function<void(Status)> done) {
  CaptureSource* screen = nullptr;
  {
    std::lock_guard lock(config_mutex_);
    screen = screen_source_.get();
  }
  // Fails through `done` rather than a return value, since this method reports only that way.
  if (!screen) {
    done(Status::failure("The session has no screen input"));
    return;
  }
  // The source lives as long as the session; `done` holds whatever it calls weakly.
  screen->prepare(std::move(done));
}

void FfmpegCaptureSession::start_running() {
  std::lock_guard lock(config_mutex_);
  // After stop_running ran on the capture thread, the thread is still joinable, so the session
  // cannot start again.
  if (running_ || capture_thread_.joinable()) return;
  running_ = true;
  // The merger's sources are opened before the thread starts, since merger_ then belongs to that
  // thread.
  if (screen_source_) engine_->open_source(SampleMerger::video);
  if (audio_source_) engine_->open_source(SampleMerger::audio);
  capture_thread_ = std::thread(
      [engine = engine_] { core::run_thread_top("capture", [&engine] { engine->run(); }); });
  engine_->set_thread_id(capture_thread_.get_id());
  // Sources start last, once the thread and the engine's state are ready for their samples.
  if (screen_source_) screen_source_->start(*engine_);
  if (audio_source_) audio_source_->start(*engine_);
}

void FfmpegCaptureSession::stop_running() {
  std::unique_lock lock(config_mutex_);
  if (!running_) return;
  running_ = false;
  // Wakes any source blocked in push_video before that source is stopped.
  engine_->begin_closing();
  if (screen_source_) screen_source_->stop();
  if (audio_source_) audio_source_->stop();
  // Both are closed even if only one was opened.
  engine_->close_source(SampleMerger::video);
  engine_->close_source(SampleMerger::audio);
  engine_->queue_command(command(OutputCommand::Kind::quit));
  // On the capture thread joining would wait for itself; elsewhere the lock is released first, so
  // the thread's callbacks can still call session methods that take config_mutex_.
  if (!engine_->on_capture_thread() && capture_thread_.joinable()) {
    lock.unlock();
    capture_thread_.join();
  }
}

bool FfmpegCaptureSession::is_running() const {
  std::lock_guard lock(config_mutex_);
  return running_;
}

void FfmpegCaptureSession::start_recording(const std::filesystem::path& file) {
  // On the capture thread the output is changed at once, so the new file starts at the sample now
  // being delivered, without the queue or pending_starts_.
  if (engine_->on_capture_thread()) {
    // From the delegate's callbacks: at this very sample.
    if (auto* output = engine_->output()) output->start(file);
    return;
  }
  engine_->queue_command(command(OutputCommand::Kind::start, file));
}

void FfmpegCaptureSession::stop_recording() {
  engine_->queue_command(command(OutputCommand::Kind::stop));
}

void FfmpegCaptureSession::pause_recording() {
  engine_->queue_command(command(OutputCommand::Kind::pause));
}

void FfmpegCaptureSession::resume_recording() {
  engine_->queue_command(command(OutputCommand::Kind::resume));
}

bool FfmpegCaptureSession::is_recording() const {
  return engine_->is_recording();
}

bool FfmpegCaptureSession::is_paused() const {
  // Asked of the output directly from the caller's thread, without going through the capture
  // thread.
  auto* output = engine_->output();
  return output && output->is_paused();
}

RecordedDuration FfmpegCaptureSession::recorded_duration() const {
  auto* output = engine_->output();
  return output ? output->recorded_duration() : RecordedDuration{};
}

FfmpegCaptureSession::Statistics FfmpegCaptureSession::statistics() const {
  Statistics statistics;
  if (auto* output = engine_->output()) {
    statistics.frames_written = output->frames_written();
    statistics.frames_left_out = output->frames_left_out();
    statistics.live_exports_started = output->live_exports_started();
    statistics.live_exports_given_up = output->live_exports_given_up();
    statistics.live_export_catch_ups = output->live_export_catch_ups();
  }
  // Dropped pictures come from the engine's count; the other figures come from the output.
  statistics.frames_dropped = engine_->dropped_pictures();
  return statistics;
}

}  // namespace platform::media
