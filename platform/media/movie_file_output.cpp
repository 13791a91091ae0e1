#include "platform/media/movie_file_output.h"

#include <algorithm>
#include <utility>

namespace platform::media {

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

void MovieFileOutput::stop() {
  if (state_ == State::waiting_for_first_picture) {
    state_ = State::idle;
    if (auto d = delegate()) d->did_finish_recording(file_, std::string("Nothing was captured"));
  } else if (state_ == State::writing) {
    finish_file(std::nullopt);
    state_ = State::idle;
  }
  next_file_.reset();
  paused_at_us_.reset();
  publish();
}

void MovieFileOutput::pause(std::int64_t time_us) {
  if (state_ == State::idle || paused_at_us_) return;
  paused_at_us_ = time_us;
  publish();
  if (auto d = delegate()) d->did_pause_recording(file_);
}

void MovieFileOutput::resume(std::int64_t time_us) {
  if (state_ == State::idle || !paused_at_us_) return;
  // Time paused before the first picture was never part of the recording.
  if (origin_us_) paused_total_us_ += std::max<std::int64_t>(0, time_us - *paused_at_us_);
  paused_at_us_.reset();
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
  const std::int64_t time = frame.time_us - *origin_us_ - paused_total_us_;
  if (auto d = delegate()) d->did_output_sample({MediaType::video, time / 1e6});

  if (state_ == State::waiting_for_first_picture) {
    if (!open_file(file_, time)) return;
  } else if (state_ == State::writing && next_file_) {
    auto next = *std::exchange(next_file_, std::nullopt);
    if (!finish_file(std::nullopt)) return;
    if (!open_file(next, time)) return;
  }
  if (state_ != State::writing) return;  // a callback may have ended the recording
  const int written_before = writer_->frames_written();
  if (Status status = writer_->write_video(*frame.picture, time - file_start_us_); !status) {
    end_with_error(file_, status.error);
    return;
  }
  if (live_export_ && writer_->frames_written() > written_before &&
      !live_export_->take_picture(*frame.picture, writer_->last_frame_index())) {
    retire_live_export(false);
  }
  publish();
}

void MovieFileOutput::take_audio(AudioBuffer& buffer) {
  // A recording (and each file) starts with a picture; sound before it is not recorded.
  if (state_ != State::writing || paused_at_us_ || !buffer.samples || !origin_us_) return;
  if (buffer.time_us < *origin_us_ && !trim_to_origin(buffer)) return;
  const std::int64_t time = buffer.time_us - *origin_us_ - paused_total_us_;
  if (auto d = delegate()) d->did_output_sample({MediaType::audio, time / 1e6});
  if (state_ != State::writing) return;
  if (Status status = writer_->write_audio(*buffer.samples, time - file_start_us_); !status) {
    end_with_error(file_, status.error);
    return;
  }
  if (live_export_ && !live_export_->take_sound(*buffer.samples, time - file_start_us_)) {
    retire_live_export(false);
  }
  publish();
}

bool MovieFileOutput::trim_to_origin(AudioBuffer& buffer) const {
  // Sound that comes late can still be older than the recording's first picture: only the part
  // from that picture on is recorded.
  AVFrame& samples = *buffer.samples;
  const std::int64_t skip = (*origin_us_ - buffer.time_us) * samples.sample_rate / 1000000;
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

bool MovieFileOutput::open_file(const std::filesystem::path& file, std::int64_t start_us) {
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
  file_start_us_ = start_us;
  ++file_number_;
  start_live_export(file);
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
  frames_left_out_before_ += writer_->frames_left_out();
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
  live_export_ = LiveExport::start(
      *destination, {encoder_->context().width, encoder_->context().height, options_.frame_rate},
      options_.audio, ExportOptions{}, live_limits_);
  if (live_export_) ++live_exports_started_;
}

void MovieFileOutput::retire_live_export(bool finished) {
  if (!live_export_) return;
  if (finished) {
    live_export_->finish();
  } else {
    live_export_->abandon();
    ++live_exports_given_up_;
  }
  retired_live_exports_.push_back(std::move(live_export_));
}

void MovieFileOutput::end_with_error(const std::filesystem::path& file, const std::string& error) {
  if (writer_) {
    frames_written_before_ += writer_->frames_written();
    frames_left_out_before_ += writer_->frames_left_out();
    next_pts_ = writer_->next_pts();
  }
  retire_live_export(false);
  publish();
  // Closing without an index leaves a file no one can play; the delegate hears why.
  writer_.reset();
  state_ = State::idle;
  next_file_.reset();
  paused_at_us_.reset();
  auto d = delegate();
  if (d) d->will_finish_recording(file, error);
  if (d) d->did_finish_recording(file, error);
}

void MovieFileOutput::publish() {
  std::lock_guard lock(published_mutex_);
  if (writer_) published_ = {file_number_, writer_->recorded_seconds()};
  published_paused_ = paused_at_us_.has_value();
  published_frames_written_ = frames_written_before_ + (writer_ ? writer_->frames_written() : 0);
  published_frames_left_out_ = frames_left_out_before_ + (writer_ ? writer_->frames_left_out() : 0);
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
