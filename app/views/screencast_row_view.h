#pragma once

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/views/video_thumbnail_view.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/dispatch.h"
#include "platform/core/observable.h"
#include "platform/core/timer.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/text_field.h"

namespace quorbly {

class Screencast;

// One screencast in the idle list: its date, then its thumbnail with the duration, or while it
// uploads "Uploading remaining..." with a progress bar, or "Video processing failed"; below, the
// copy-link and share buttons and a trash button shown while the mouse is over the row. The row
// follows its screencast's upload state and byte counters, which change on worker threads; every
// change reaches the views on the main thread, and only while the row still shows that
// screencast. A row may show many screencasts in turn (the list reuses rows).
class ScreencastRowView : public QWidget {
 public:
  // What the row's buttons reach.
  struct Services {
    VideoThumbnailView::ImageLoader load_image;
    std::function<void(const std::string& address)> open_as_logged_in;
    std::function<void(const std::shared_ptr<Screencast>&)> delete_screencast;
    std::function<void(const std::string& text)> write_pasteboard;
    platform::core::AlertPresenter* alerts = nullptr;  // required: asks before a delete
  };

  static constexpr double kLinkCopiedSeconds = 1.0;

  ScreencastRowView(QWidget* parent, Services services);
  ~ScreencastRowView() override;

  std::shared_ptr<Screencast> screencast() const { return screencast_.get(); }
  // Shows the screencast afresh, also when it is the one already shown. Main thread.
  void set_screencast(std::shared_ptr<Screencast> screencast);
  [[nodiscard]] platform::core::Observation observe_screencast(
      platform::core::Observable<std::shared_ptr<Screencast>>::Callback callback) {
    return screencast_.observe(std::move(callback));
  }
  std::string stylesheet_name() const { return stylesheet_; }

  void copy_link();
  void share_via_email();
  void delete_screencast();
  void play_clicked();

  QWidget* container() const { return container_; }
  platform::ui::Button* link_button() const { return link_button_; }
  platform::ui::Button* email_button() const { return email_button_; }
  platform::ui::Button* trash_button() const { return trash_button_; }
  VideoThumbnailView* video_thumbnail() const { return video_thumbnail_; }
  platform::ui::TextField* uploading_message() const { return uploading_message_; }
  platform::ui::ProgressIndicator* progress_indicator() const { return progress_indicator_; }
  platform::ui::TextField* safe_to_send_message() const { return safe_to_send_message_; }
  platform::ui::TextField* created_at() const { return created_at_; }

  // The date line's text: "%a %d %b" in the local time zone; empty without a time.
  static std::string date_text(const std::optional<std::chrono::sys_seconds>& time);

 protected:
  ScreencastRowView(QWidget* parent, Services services, std::string stylesheet);
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void build();
  void reset_screencast_observations();
  void observe_new_screncast(const std::shared_ptr<Screencast>& screencast);
  void update_view(const std::shared_ptr<Screencast>& screencast);
  void display_uploading();
  void display_uploaded();
  void display_crashed(bool same_screencast);
  // Runs `work` on the main thread while the row still shows the screencast of `generation`.
  void on_main(std::uint64_t generation, std::function<void(ScreencastRowView&)> work);

  Services services_;
  std::string stylesheet_;
  platform::core::Observable<std::shared_ptr<Screencast>> screencast_;
  // Counts the screencasts (and states) shown: queued changes of an earlier one are dropped.
  std::uint64_t generation_ = 0;
  platform::core::ObservationBag observations_;
  platform::core::Observation self_observation_;
  platform::core::Timer link_copied_timer_;
  bool link_copied_pending_ = false;
  const Screencast* rendered_ = nullptr;  // the screencast the views show now

  QWidget* container_ = nullptr;
  platform::ui::Button* link_button_ = nullptr;
  platform::ui::Button* email_button_ = nullptr;
  platform::ui::Button* trash_button_ = nullptr;
  VideoThumbnailView* video_thumbnail_ = nullptr;
  platform::ui::TextField* uploading_message_ = nullptr;
  platform::ui::ProgressIndicator* progress_indicator_ = nullptr;
  platform::ui::TextField* safe_to_send_message_ = nullptr;
  platform::ui::TextField* created_at_ = nullptr;
  platform::core::WeakPtrFactory<ScreencastRowView> weak_factory_{this};
};

// The share screen's row: the same, without the date line, the buttons and the separator.
class ShareScreencastRowView : public ScreencastRowView {
 public:
  ShareScreencastRowView(QWidget* parent, Services services);
};

}  // namespace quorbly
