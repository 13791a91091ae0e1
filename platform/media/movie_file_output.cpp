#include "platform/media/movie_file_output.h"

#include <algorithm>
#include <utility>

#include "platform/core/log.h"

namespace platform::media {

namespace {
// Sound kept while nothing is recorded, for the instant recording starts or resumes.
constexpr std::int64_t kHeldSoundUs = 1000000;
}  // namespace

MovieFileOutput::MovieFileOutput(std::weak_ptr<FileOutputDelegate> delegate,
                                 MovieFileOptions options, LiveExportLimits live_limits)
    : delegate_(std::move(delegate)),
      options_(std::move(options)),
      live_limits_(std::move(live_limits)) {}

MovieFileOutput::~MovieFileOutput() = default;

void MovieFileOutput::prepare() {
  if (encoder_ || !encoder_error_.empty()) return;
  auto encoder = MovieFileWriter::make_video_encoder(options_);
  if (!encoder) {
    encoder_error_ = encoder.error;
    return;
  }
  encoder_ = std::move(*encoder);
  // The encoder's first pictures are slow (its threads and buffers come up); numbered before
  // the recording's first, they never reach a file.
  FramePtr grey = make_frame();
  if (!grey) return;
  grey->format = AV_PIX_FMT_YUV420P;
  grey->width = encoder_->context().width;
  grey->height = encoder_->context().height;
  if (av_frame_get_buffer(grey.get(), 0) < 0) return;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? grey->height : grey->height / 2;
    std::fill_n(grey->data[plane], static_cast<size_t>(grey->linesize[plane]) * rows, 128);
  }
  constexpr int kWarmUpPictures = 3;
  for (int n = 0; n < kWarmUpPictures; ++n) {
    encoder_->encode(*grey, n - kWarmUpPictures, [](AVPacket&) { return Status::success(); });
  }
}

void MovieFileOutput::start(const std::filesystem::path& file) {
  if (state_ == State::idle) {
    state_ = State::waiting_for_first_picture;
    file_ = file;
  } else {
    switch_to(file);
  }
}

void MovieFileOutput::switch_to(const std::filesystem::path& file) {
  if (state_ == State::waiting_for_first_picture) {
    file_ = file;
  } else if (state_ == State::writing) {
    next_file_ = file;
  }
}

void MovieFileOutput::release_encoder() {
  encoder_.reset();
  encoder_error_.clear();
}

void MovieFileOutput::stop(std::int64_t time_us) {
  if (state_ == State::waiting_for_first_picture) {
    state_ = State::idle;
    if (auto d = delegate()) d->did_finish_recording(file_, std::string("Nothing was captured"));
  } else if (state_ == State::writing) {
    // The sound ends where the recording did (at the stop, or where it was paused), and not
    // before the last picture's slot does, so that the file does not end in silence.
    const std::int64_t end = recording_time(paused_at_us_.value_or(time_us));
    const std::int64_t sound_end = std::max(sample_at_time(end), sample_at_slot(last_slot_ + 1));
    // The pictures go on to the last slot that ends within the sound, as when they kept up.
    if (show_last_picture_until(slot_at_sample(sound_end)) && commit_sound(sound_end)) {
      finish_file(std::nullopt);
    }
    state_ = State::idle;
  }
  next_file_.reset();
  paused_at_us_.reset();
  held_sound_.clear();
  sound_.reset();
  last_picture_.reset();
  publish();
}

void MovieFileOutput::pause(std::int64_t time_us) {
  if (state_ == State::idle || paused_at_us_) return;
  paused_at_us_ = time_us;
  // Sound from the pause on is not recorded. What came before it stays queued: the next file may
  // start before the pause's instant and take part of it.
  if (state_ == State::writing && sound_) {
    if (Status status = sound_->drop_from(sample_at_time(recording_time(time_us))); !status) {
      end_with_error(file_, status.error);
      return;
    }
  }
  publish();
  if (auto d = delegate()) d->did_pause_recording(file_);
}

void MovieFileOutput::resume(std::int64_t time_us) {
  if (state_ == State::idle || !paused_at_us_) return;
  // Time paused before the first picture was never part of the recording.
  if (origin_us_) paused_total_us_ += std::max<std::int64_t>(0, time_us - *paused_at_us_);
  paused_at_us_.reset();
  if (state_ == State::writing) release_held_sound(time_us);
  publish();
  if (auto d = delegate()) d->did_resume_recording(file_);
}

void MovieFileOutput::fail(const std::string& error) {
  if (state_ == State::idle) return;
  end_with_error(file_, error);
}

void MovieFileOutput::take_video(VideoFrame& frame) {
  if (state_ == State::idle || paused_at_us_ || !frame.picture) return;
  if (!origin_us_) {
    if (state_ != State::waiting_for_first_picture) return;
    origin_us_ = frame.time_us;
  }
  const std::int64_t time = recording_time(frame.time_us);
  if (auto d = delegate()) d->did_output_sample({MediaType::video, time / 1e6});

  // The picture takes the slot nearest its time; one that comes faster than the frame rate allows
  // is left out.
  const double position = static_cast<double>(time) * options_.frame_rate / 1e6;
  const std::int64_t slot = std::max<std::int64_t>(last_slot_ + 1, std::llround(position));
  if (slot - position > 1.5) {
    ++frames_left_out_;
    publish();
    return;
  }
  if (state_ == State::waiting_for_first_picture) {
    if (!open_file(file_, slot)) return;
    release_held_sound(frame.time_us);
  } else if (state_ == State::writing && next_file_) {
    auto next = *std::exchange(next_file_, std::nullopt);
    if (!end_file_at_slot(slot)) return;
    if (!open_file(next, slot)) return;
  }
  if (state_ != State::writing) return;  // a callback may have ended the recording
  if (!write_picture(*frame.picture, slot)) return;
  last_picture_.reset(av_frame_clone(frame.picture.get()));
  // Sound before this picture's slot and its time can go into the file: no later seam, pause or
  // stop comes before either.
  if (!commit_sound(std::min(sample_at_slot(slot), sample_at_time(time)))) return;
  publish();
}

void MovieFileOutput::take_audio(AudioBuffer& buffer) {
  if (!buffer.samples || !options_.audio) return;
  // Also before the start: it comes in order after the sound a little past it (see SampleMerger).
  if (state_ != State::writing || paused_at_us_) {
    hold_sound(std::move(buffer));
    return;
  }
  if (buffer.time_us < *origin_us_ && !trim_to(buffer, *origin_us_)) return;
  if (auto d = delegate())
    d->did_output_sample({MediaType::audio, recording_time(buffer.time_us) / 1e6});
  if (state_ != State::writing) return;
  queue_sound(*buffer.samples, buffer.time_us);
}

void MovieFileOutput::hold_sound(AudioBuffer buffer) {
  // Sound comes a little ahead of the pictures and commands (see SampleMerger): recording starts
  // or resumes no more than that before the newest sound, and what ended long before is of no use.
  std::erase_if(held_sound_, [&](const AudioBuffer& held) {
    return held.end_us() <= buffer.time_us - kHeldSoundUs;
  });
  held_sound_.push_back(std::move(buffer));
}

void MovieFileOutput::release_held_sound(std::int64_t time_us) {
  auto held = std::exchange(held_sound_, {});
  for (AudioBuffer& buffer : held) {
    if (state_ != State::writing) return;
    if (buffer.time_us < time_us && !trim_to(buffer, time_us)) continue;
    queue_sound(*buffer.samples, buffer.time_us);
  }
}

void MovieFileOutput::queue_sound(const AVFrame& samples, std::int64_t time_us) {
  auto silence = sound_->add(samples, sample_at_time(recording_time(time_us)));
  if (!silence) {
    end_with_error(file_, silence.error);
    return;
  }
  if (*silence > 0) {
    core::system_log("The microphone delivered no sound for " +
                     std::to_string(*silence * 1000 / sound_->format().sample_rate) +
                     " ms; the recording is silent there");
  }
}

bool MovieFileOutput::commit_sound(std::int64_t position) {
  if (!sound_ || !writer_) return true;
  Status status = sound_->take_until(position, [this](const AVFrame& samples) {
    return write_sound(samples, SoundPart::own) ? Status::success()
                                                : Status::failure("The file has ended");
  });
  if (!status && state_ == State::writing) end_with_error(file_, status.error);
  return status.ok;
}

bool MovieFileOutput::write_sound(const AVFrame& samples, SoundPart part) {
  if (Status written = writer_->write_audio(samples, part); !written) {
    end_with_error(file_, written.error);
    return false;
  }
  if (live_export_ && !live_export_->take_sound(samples, part)) {
    retire_live_export(false, "it took no more sound");
  }
  return true;
}

bool MovieFileOutput::write_picture(const AVFrame& picture, std::int64_t slot) {
  const std::int64_t index = slot - file_first_slot_;
  if (Status status = writer_->write_video(picture, index); !status) {
    end_with_error(file_, status.error);
    return false;
  }
  last_slot_ = slot;
  if (live_export_ && !live_export_->take_picture(encoder_->last_picture(), index)) {
    retire_live_export(false, "it took no more pictures");
  }
  return true;
}

bool MovieFileOutput::show_last_picture_until(std::int64_t end_slot) {
  // A picture lasts one slot in the file: where the pictures fell behind before the file's end,
  // the last one is shown again in the slot before the end, so that the file's pictures do not
  // stop short of its sound (with a gap at the seam, or a still end).
  if (!last_picture_ || last_slot_ + 1 >= end_slot) return true;
  return write_picture(*last_picture_, end_slot - 1);
}

bool MovieFileOutput::end_file_at_slot(std::int64_t slot) {
  if (!show_last_picture_until(slot)) return false;
  if (sound_) {
    const std::int64_t seam = sample_at_slot(slot);
    // The sound up to the seam belongs to this file; where the microphone has not delivered it,
    // the file ends in silence so that the next one starts on time.
    auto silence = sound_->pad_to(seam);
    if (!silence) {
      end_with_error(file_, silence.error);
      return false;
    }
    if (*silence > 0) {
      core::system_log("The microphone delivered no sound for the last " +
                       std::to_string(*silence * 1000 / sound_->format().sample_rate) + " ms of " +
                       file_.filename().string() + "; it ends in silence");
    }
    if (!commit_sound(seam)) return false;
    // The sound after the seam lets the encoder end this file's sound as it goes on.
    if (FramePtr after = sound_->queued_first();
        after && !write_sound(*after, SoundPart::run_out)) {
      return false;
    }
  }
  return finish_file(std::nullopt);
}

bool MovieFileOutput::trim_to(AudioBuffer& buffer, std::int64_t time_us) {
  // Sound that comes late can still be older than the instant recording starts: only the part
  // from that instant on is recorded.
  AVFrame& samples = *buffer.samples;
  const std::int64_t skip = (time_us - buffer.time_us) * samples.sample_rate / 1000000;
  if (skip >= samples.nb_samples) return false;
  if (skip <= 0) return true;
  FramePtr rest = make_frame();
  if (!rest) return false;
  rest->format = samples.format;
  rest->sample_rate = samples.sample_rate;
  av_channel_layout_copy(&rest->ch_layout, &samples.ch_layout);
  rest->nb_samples = samples.nb_samples - static_cast<int>(skip);
  if (av_frame_get_buffer(rest.get(), 0) < 0) return false;
  av_samples_copy(rest->extended_data, samples.extended_data, 0, static_cast<int>(skip),
                  rest->nb_samples, samples.ch_layout.nb_channels,
                  static_cast<AVSampleFormat>(samples.format));
  buffer.time_us += skip * 1000000 / samples.sample_rate;
  buffer.samples = std::move(rest);
  return true;
}

std::int64_t MovieFileOutput::sample_at_time(std::int64_t recording_time_us) const {
  if (!options_.audio) return 0;
  return av_rescale(recording_time_us, options_.audio->sample_rate, 1000000);
}

std::int64_t MovieFileOutput::slot_at_sample(std::int64_t sample) const {
  if (!options_.audio) return last_slot_ + 1;
  return av_rescale_rnd(sample, options_.frame_rate, options_.audio->sample_rate, AV_ROUND_DOWN);
}

std::int64_t MovieFileOutput::sample_at_slot(std::int64_t slot) const {
  if (!options_.audio) return 0;
  return av_rescale(slot, options_.audio->sample_rate, options_.frame_rate);
}

bool MovieFileOutput::open_file(const std::filesystem::path& file, std::int64_t slot) {
  file_ = file;
  prepare();
  if (!encoder_) {
    end_with_error(file, encoder_error_);
    return false;
  }
  auto writer = MovieFileWriter::open(file, options_, *encoder_, next_pts_);
  if (!writer) {
    end_with_error(file, writer.error);
    return false;
  }
  writer_ = std::move(*writer);
  state_ = State::writing;
  // The first file's sound starts with its first picture; later files go on with the queue.
  if (options_.audio && !sound_) {
    sound_.emplace(*options_.audio);
    sound_->restart_at(sample_at_slot(slot));
  }
  file_first_slot_ = slot;
  ++file_number_;
  start_live_export(file);
  // A file that starts at a seam hears the sound before it, so that its sound starts as it went on.
  if (FramePtr before = sound_ ? sound_->taken_last() : nullptr;
      before && !write_sound(*before, SoundPart::lead_in)) {
    return false;
  }
  publish();
  if (auto d = delegate()) d->did_start_recording(file);
  return true;
}

bool MovieFileOutput::finish_file(const std::optional<std::string>& error) {
  if (!writer_) return false;
  Status status = error ? Status::failure(*error) : writer_->finish();
  if (!status) {
    end_with_error(file_, status.error);
    return false;
  }
  frames_written_before_ += writer_->frames_written();
  next_pts_ = writer_->next_pts();
  // Before the delegate hears of the file, so that whoever takes it can wait for its export.
  retire_live_export(true);
  publish();
  writer_.reset();
  if (auto d = delegate()) d->did_finish_recording(file_, std::nullopt);
  return true;
}

void MovieFileOutput::start_live_export(const std::filesystem::path& file) {
  std::erase_if(retired_live_exports_, [](const auto& done) { return done->is_done(); });
  auto d = delegate();
  if (!d || !encoder_) return;
  const std::optional<std::filesystem::path> destination = d->live_export_destination(file);
  if (!destination) return;
  // The pictures as this file's encoder takes them, exported with the exporter's own settings.
  ExportOptions export_options;
  export_options.threads = encoder_settings::kLiveExportThreads;
  live_export_ = LiveExport::start(
      *destination, {encoder_->context().width, encoder_->context().height, options_.frame_rate},
      options_.audio, export_options, live_limits_, live_catch_ups_);
  if (live_export_) ++live_exports_started_;
}

void MovieFileOutput::retire_live_export(bool finished, const std::string& why) {
  if (!live_export_) return;
  if (finished) {
    live_export_->finish();
  } else {
    live_export_->abandon(why);
    ++live_exports_given_up_;
  }
  retired_live_exports_.push_back(std::move(live_export_));
}

void MovieFileOutput::end_with_error(const std::filesystem::path& file, const std::string& error) {
  if (writer_) {
    frames_written_before_ += writer_->frames_written();
    next_pts_ = writer_->next_pts();
  }
  retire_live_export(false, "recording the chunk failed: " + error);
  publish();
  // Closing without an index leaves a file no one can play; the delegate hears why.
  writer_.reset();
  state_ = State::idle;
  next_file_.reset();
  paused_at_us_.reset();
  held_sound_.clear();
  sound_.reset();
  last_picture_.reset();
  auto d = delegate();
  if (d) d->will_finish_recording(file, error);
  if (d) d->did_finish_recording(file, error);
}

void MovieFileOutput::publish() {
  std::lock_guard lock(published_mutex_);
  if (writer_) published_ = {file_number_, writer_->recorded_seconds()};
  published_paused_ = paused_at_us_.has_value();
  published_frames_written_ = frames_written_before_ + (writer_ ? writer_->frames_written() : 0);
  published_frames_left_out_ = frames_left_out_;
  published_live_started_ = live_exports_started_;
  published_live_given_up_ = live_exports_given_up_;
}

int MovieFileOutput::live_exports_started() const {
  std::lock_guard lock(published_mutex_);
  return published_live_started_;
}

int MovieFileOutput::live_exports_given_up() const {
  std::lock_guard lock(published_mutex_);
  return published_live_given_up_;
}

bool MovieFileOutput::is_paused() const {
  std::lock_guard lock(published_mutex_);
  return published_paused_;
}

RecordedDuration MovieFileOutput::recorded_duration() const {
  std::lock_guard lock(published_mutex_);
  return published_;
}

int MovieFileOutput::frames_written() const {
  std::lock_guard lock(published_mutex_);
  return published_frames_written_;
}

int MovieFileOutput::frames_left_out() const {
  std::lock_guard lock(published_mutex_);
  return published_frames_left_out_;
}

}  // namespace platform::media
