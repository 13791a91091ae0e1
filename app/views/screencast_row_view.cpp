/*
 * Builds and drives one row for a screencast: thumbnail or upload progress, creation date, and
 * buttons to copy its link, e-mail it or delete it. screencast_ is observed by the row itself, so
 * each new value runs reset_screencast_observations, which drops earlier observations, bumps
 * generation_, redraws and subscribes to the new screencast's upload state and byte counters.
 * Observer callbacks reach the views through on_main, which runs work on the main queue only while
 * the row exists and generation_ is unchanged, so updates from a replaced screencast are dropped.
 * Services supplies pasteboard, image loading, alerts, deletion and URL opening from outside.
 */
#include "app/views/screencast_row_view.h"

#include <algorithm>
#include <ctime>

#include "app/lib/notifications.h"
#include "app/models/screencast.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/ui/view_builder.h"
#include "platform/ui/view_state.h"

namespace quorbly {

using platform::ui::Button;
using platform::ui::ImageView;
using platform::ui::ProgressIndicator;
using platform::ui::TextField;
using platform::ui::ViewBuilder;

namespace {

// Status line while an upload is still running.
constexpr const char* kUploadingRemaining = "Uploading remaining...";
// Status line for a crashed screencast.
constexpr const char* kProcessingFailed = "Video processing failed";

// Names the sheet the row's own views are styled from, whatever screen the row is in.
class RowSheet final : public QObject, public platform::ui::StylesheetHolder {
 public:
  RowSheet(QObject* parent, std::string sheet) : QObject(parent), sheet_(std::move(sheet)) {}
  std::string stylesheet_name() const override { return sheet_; }

 private:
  std::string sheet_;
};

// A counter not yet known reads as zero.
double counter(const std::optional<std::int64_t>& value) {
  return value ? static_cast<double>(*value) : 0.0;
}

}  // namespace

// Plain rows take their styles from the recording_row sheet.
ScreencastRowView::ScreencastRowView(QWidget* parent, Services services)
    : ScreencastRowView(parent, std::move(services), "recording_row") {}

ScreencastRowView::ScreencastRowView(QWidget* parent, Services services, std::string stylesheet)
    : QWidget(parent), services_(std::move(services)), stylesheet_(std::move(stylesheet)) {
  // All views exist once construction returns, so setters may be called right away.
  build();
}

ScreencastRowView::~ScreencastRowView() {
  // Observations first: nothing reaches the views while they go.
  self_observation_.reset();
  observations_.clear();
}

void ScreencastRowView::build() {
  // The sheet object has the row as its Qt parent and is deleted with it.
  auto* sheet = new RowSheet(this, stylesheet_);  // owned by the row
  // Built in an empty frame: its views keep their places from its bottom when it is sized.
  ViewBuilder::start_at_zero(this);
  ViewBuilder::build(this, sheet, "", [this] {
    // Button actions are bound weakly, so a click after the row is gone does nothing.
    auto weak = weak_factory_.get_weak_ptr();
    container_ = ViewBuilder::subview<QWidget>("container", [&](QWidget&) {
      ViewBuilder::subview<QWidget>("below_row", [&](QWidget&) {
        link_button_ = ViewBuilder::subview<Button>("link_button");
        link_button_->on_action({weak, &ScreencastRowView::copy_link});
        email_button_ = ViewBuilder::subview<Button>("email_button");
        email_button_->on_action({weak, &ScreencastRowView::share_via_email});
        trash_button_ = ViewBuilder::subview<Button>("trash_button");
        trash_button_->on_action({weak, &ScreencastRowView::delete_screencast});
      });
      // The thumbnail loads its image through the supplied load_image service.
      video_thumbnail_ = static_cast<VideoThumbnailView*>(ViewBuilder::add(
          new VideoThumbnailView(nullptr, services_.load_image), "video_thumbnail"));
      uploading_message_ = ViewBuilder::subview<TextField>("uploading_message");
      progress_indicator_ = ViewBuilder::subview<ProgressIndicator>("uploading_progress");
      safe_to_send_message_ = ViewBuilder::subview<TextField>("safe_to_send_message");
      ViewBuilder::subview<QWidget>("above_row", [&](QWidget&) {
        created_at_ = ViewBuilder::subview<TextField>("created_at");
      });
    });
    ViewBuilder::subview<ImageView>("spacer");
  });
  // The row's own frame comes from the screen it is in, not from its sheet.
  platform::ui::ViewState::ensure(this).builder = nullptr;

  // Any change of the held screencast rebuilds every observation; the weak binding makes a change
  // after the row is gone do nothing.
  self_observation_ = screencast_.observe(platform::core::bind_weak(
      weak_factory_.get_weak_ptr(),
      [](ScreencastRowView& row, const std::shared_ptr<Screencast>&,
         const std::shared_ptr<Screencast>&) { row.reset_screencast_observations(); }));
  // A click on the thumbnail's play control comes back as play_clicked.
  video_thumbnail_->set_play_delegate(this);
  // The mouse's entering and leaving (the trash button) come from the row's whole rectangle.
  setAttribute(Qt::WA_Hover);
}

void ScreencastRowView::set_screencast(std::shared_ptr<Screencast> screencast) {
  screencast_.set(std::move(screencast));
}

// Example: a callback queued under generation 3 arrives after the screencast was replaced and
// generation_ is 4, so its work is dropped.
void ScreencastRowView::on_main(std::uint64_t generation,
                                std::function<void(ScreencastRowView&)> work) {
  platform::core::on_main_queue(
      [weak = weak_factory_.get_weak_ptr(), generation, work = std::move(work)] {
        ScreencastRowView* row = weak.get();
        if (row && row->generation_ == generation) work(*row);
      });
}

void ScreencastRowView::reset_screencast_observations() {
  // Observations are dropped and the generation bumped even when the new value is null, so
  // callbacks already queued for the old screencast are ignored.
  observations_.clear();
  const std::uint64_t generation = ++generation_;
  std::shared_ptr<Screencast> screencast = this->screencast();
  if (!screencast) return;
  observe_new_screncast(screencast);
  update_view(screencast);
  // A change of upload state rebuilds everything, choosing again between uploading, crashed and
  // uploaded and starting or stopping the byte observations. The lambda's capture of this is
  // bounded by observations_, which the destructor clears.
  observations_.add(
      screencast->observe_uploading_state([this, generation](const auto&, const auto&) {
        on_main(generation, [](ScreencastRowView& row) { row.reset_screencast_observations(); });
      }));
}

void ScreencastRowView::observe_new_screncast(const std::shared_ptr<Screencast>& screencast) {
  // Byte counters are followed only while uploading.
  if (!screencast->is_uploading()) return;
  // The bar starts from the current counters before the observers below report later changes.
  progress_indicator_->set_max_value(counter(screencast->bytes_to_upload()));
  progress_indicator_->set_double_value(counter(screencast->uploaded_bytes()));
  const std::uint64_t generation = generation_;
  observations_.add(screencast->observe_bytes_to_upload(
      [this, generation](const auto&, const std::optional<std::int64_t>& value) {
        on_main(generation, [bytes = counter(value)](ScreencastRowView& row) {
          row.progress_indicator_->set_max_value(bytes);
        });
      }));
  observations_.add(screencast->observe_uploaded_bytes(
      [this, generation](const auto&, const std::optional<std::int64_t>& value) {
        on_main(generation, [bytes = counter(value)](ScreencastRowView& row) {
          row.progress_indicator_->set_double_value(bytes);
        });
      }));
}

std::string ScreencastRowView::date_text(const std::optional<Screencast::Time>& time) {
  // No time, or one localtime_r cannot convert, gives an empty string.
  if (!time) return "";
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The time's count is taken as seconds since the epoch; the result reads like Tue 05 Mar for a
  // local Tuesday the fifth of March.
  const std::time_t seconds = time->time_since_epoch().count();
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "";
  char day[8];
  std::snprintf(day, sizeof day, "%02d", local.tm_mday);
  return std::string(kWeekdays[local.tm_wday % 7]) + " " + day + " " + kMonths[local.tm_mon % 12];
}

void ScreencastRowView::update_view(const std::shared_ptr<Screencast>& screencast) {
  // Compared before rendered_ is overwritten, so display_crashed knows whether this screencast was
  // already on screen.
  const bool same_screencast = rendered_ == screencast.get();
  rendered_ = screencast.get();
  created_at_->set_string_value(date_text(screencast->created_at()));
  video_thumbnail_->update_duration(screencast->pretty_duration());
  // An uploading screencast shows progress even if it is also marked crashed.
  if (screencast->is_uploading()) {
    display_uploading();
  } else if (screencast->is_crashed()) {
    display_crashed(same_screencast);
  } else {
    display_uploaded();
  }
}

void ScreencastRowView::display_uploading() {
  platform::core::trace("displaying uploading");
  video_thumbnail_->hide();
  uploading_message_->set_string_value(kUploadingRemaining);
  uploading_message_->show();
  // The bar always counts from zero; its maximum comes from the byte counters.
  progress_indicator_->set_min_value(0.0);
  progress_indicator_->show();
  progress_indicator_->start_animation();
  safe_to_send_message_->show();
  link_button_->show();
  email_button_->show();
}

void ScreencastRowView::display_uploaded() {
  video_thumbnail_->show();
  uploading_message_->hide();
  progress_indicator_->hide();
  // The spinner's animation stops together with hiding it.
  progress_indicator_->stop_animation();
  safe_to_send_message_->hide();
  link_button_->show();
  email_button_->show();
}

void ScreencastRowView::display_crashed(bool same_screencast) {
  // The progress reached stays when the upload fails while shown; a row given an already
  // crashed screencast shows that screencast's own counters, never another's.
  if (!same_screencast) {
    // With nothing counted the bar is empty rather than full.
    progress_indicator_->set_max_value(std::max(1.0, counter(screencast()->bytes_to_upload())));
    progress_indicator_->set_double_value(counter(screencast()->uploaded_bytes()));
  }
  // A crashed row reuses the uploading layout, then replaces the text and hides the share buttons
  // and notice.
  display_uploading();
  uploading_message_->set_string_value(kProcessingFailed);
  safe_to_send_message_->hide();
  link_button_->hide();
  email_button_->hide();
}

void ScreencastRowView::enterEvent(QEnterEvent* event) {
  // The trash button shows only while the mouse is over the row.
  trash_button_->show();
  QWidget::enterEvent(event);
}

void ScreencastRowView::leaveEvent(QEvent* event) {
  trash_button_->hide();
  QWidget::leaveEvent(event);
}

// Repeated presses rewrite the pasteboard and image but schedule no second timer, so the image
// returns kLinkCopiedSeconds after the first press, not the last.
void ScreencastRowView::copy_link() {
  platform::core::trace("copied link");
  auto screencast = this->screencast();
  if (!screencast) return;
  if (services_.write_pasteboard) services_.write_pasteboard(screencast->public_watch_url());
  link_button_->set_image_named("link_copied_btn");
  if (link_copied_pending_) return;  // the first press's timer puts the image back
  link_copied_pending_ = true;
  link_copied_timer_ = platform::core::Timer::schedule(
      platform::core::seconds(kLinkCopiedSeconds), false,
      platform::core::bind_weak(weak_factory_.get_weak_ptr(), [](ScreencastRowView& row) {
        row.link_copied_pending_ = false;
        row.link_button_->set_image_named("link_btn");
      }));
}

void ScreencastRowView::share_via_email() {
  // Posts the screencast with the share notification; rows without a screencast post nothing.
  if (auto screencast = this->screencast())
    platform::core::post(ScreencastReadyToShare, screencast);
}

void ScreencastRowView::delete_screencast() {
  auto screencast = this->screencast();
  if (!screencast) return;
  platform::core::Alert alert{"Sure you wish to delete this video?",
                              "No one will ever be able to access the video again",
                              platform::core::AlertStyle::warning,
                              {"Yes, delete", "Cancel"}};
  // Answer 0 is the first button, Yes, delete; deletion also needs a delete service.
  const std::size_t answer = services_.alerts->run_modal(alert);
  if (answer == 0 && services_.delete_screencast) services_.delete_screencast(screencast);
  // The popover is shown again whichever button was chosen.
  platform::core::post(DisplayPopover);
}

void ScreencastRowView::play_clicked() {
  auto screencast = this->screencast();
  // Opens the watch address only when there is a screencast and an opener was supplied.
  if (screencast && services_.open_as_logged_in)
    services_.open_as_logged_in(screencast->public_watch_url());
}

// Same row, styled from the share_recording_row sheet for the sharing screen.
ShareScreencastRowView::ShareScreencastRowView(QWidget* parent, Services services)
    : ScreencastRowView(parent, std::move(services), "share_recording_row") {}

}  // namespace quorbly
