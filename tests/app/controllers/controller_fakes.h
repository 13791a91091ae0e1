#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/api/recording_client.h"
#include "app/api/screencasts_client.h"
#include "app/controllers/recording_controller.h"
#include "app/lib/notifications.h"
#include "app/models/screencast.h"
#include "platform/core/alert_presenter.h"
#include "platform/core/notification_center.h"
#include "platform/core/process_activity.h"
#include "tests/app/controllers/pipeline_fakes.h"
#include "tests/support/media/fake_capture_backend.h"

namespace quorbly::test_support {

// Notes every alert and answers with its first button.
class RecordedAlerts final : public platform::core::AlertPresenter {
 public:
  std::size_t run_modal(const platform::core::Alert& alert) override {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(alert.message, alert.informative_text);
    return 0;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }
  std::pair<std::string, std::string> at(size_t i) {
    std::lock_guard lock(mutex_);
    return shown_.at(i);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> shown_;
};

// Counts the keep-awake activities begun and ended.
class CountedActivities final : public platform::core::ProcessActivities {
 public:
  struct Activity final : platform::core::ProcessActivity {
    explicit Activity(CountedActivities& activities) : owner(activities) {}
    void end() override {
      if (!ended.exchange(true)) ++owner.ended;
    }
    CountedActivities& owner;
    std::atomic<bool> ended{false};
  };
  std::atomic<int> begun{0};
  std::atomic<int> ended{0};
  std::shared_ptr<platform::core::ProcessActivity> begin_activity(const std::string&) override {
    ++begun;
    return std::make_shared<Activity>(*this);
  }
};

// The web service as a recording sees it: create requests wait until the test answers them.
class FakeRecordingClient final : public RecordingClient {
 public:
  void create_recording(ScreencastCallback callback) override {
    creates.push_back(std::move(callback));
  }
  // Answers each report on the main queue with the next of `done_answers`, then acknowledged.
  void recording_completed(const Screencast& screencast, DoneReportCallback callback) override {
    if (on_completed) on_completed(screencast);
    completed.push_back(screencast.id());
    DoneReportOutcome answer = DoneReportOutcome::acknowledged;
    if (!done_answers.empty()) {
      answer = done_answers.front();
      done_answers.erase(done_answers.begin());
    }
    platform::core::DispatchQueue::main().async([callback, answer] {
      if (callback) callback(answer);
    });
  }
  std::string production_hostname() const override { return "quorbly.test"; }
  void delete_screencast(const std::string& id, DoneCallback callback) override {
    deleted.push_back(id);
    platform::core::DispatchQueue::main().async([callback] {
      if (callback) callback(true);
    });
  }

  // Answers the latest create request; the new screencast on success.
  std::shared_ptr<Screencast> answer(bool success) {
    std::shared_ptr<Screencast> screencast;
    if (success) {
      const std::string id = "rec" + std::to_string(++made);
      screencast = Screencast::from_json(
          {{"id", id}, {"public_watch_url", "http://quorbly.test/watch/" + id}});
      screencasts.push_back(screencast);
    }
    creates.back()(success, screencast);
    return screencast;
  }

  std::vector<ScreencastCallback> creates;
  std::vector<std::shared_ptr<Screencast>> screencasts;
  std::vector<std::string> completed;
  std::vector<std::string> deleted;
  std::vector<DoneReportOutcome> done_answers;
  std::function<void(const Screencast&)> on_completed;
  int made = 0;
};

// A list's web service that never answers: the list keeps what it is given.
class SilentScreencastsClient final : public ScreencastsClient {
 public:
  void get_screencasts(ListCallback) override {}
  void delete_screencast(const std::string&, DoneCallback) override {}
  void get_thumb_url_for_screencast(const Screencast&, ThumbnailCallback) override {}
};

// Notes the recording notifications as they are posted, and the screencast offered for sharing.
class RecordingNotices {
 public:
  // `on_shared` runs when a screencast is offered for sharing, before anything else is posted.
  explicit RecordingNotices(
      std::function<void(const std::shared_ptr<Screencast>&)> on_shared = {}) {
    for (const char* name : {ReturnToIdleView, ScreencastReadyToShare, StopRecording,
                             RecordingStarted, StartRecording}) {
      observers_.push_back(
          platform::core::observe(name, [this, on_shared](const platform::core::Notification& n) {
            posted.push_back(n.name);
            if (n.name != ScreencastReadyToShare) return;
            shared = std::any_cast<std::shared_ptr<Screencast>>(n.object);
            if (on_shared) on_shared(shared);
          }));
    }
  }

  std::vector<std::string> posted;
  std::shared_ptr<Screencast> shared;

 private:
  std::vector<platform::core::NotificationObserver> observers_;
};

// What a recording controller test puts in place of the application's alerts, keep-awake
// activities, capture and chunk pipeline.
struct RecordingFakes {
  std::shared_ptr<RecordedAlerts> alerts = std::make_shared<RecordedAlerts>();
  std::shared_ptr<CountedActivities> activities = std::make_shared<CountedActivities>();
  std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
  std::shared_ptr<FakeExporter> exporter = [] {
    auto fake = std::make_shared<FakeExporter>();
    fake->require_source = false;  // the fake capture writes no files
    return fake;
  }();
  std::shared_ptr<FakeUploadClient> uploads = std::make_shared<FakeUploadClient>();

  // These fakes; the web service, the inputs and the list are the test's to give.
  RecordingController::Collaborators collaborators() const {
    RecordingController::Collaborators c;
    c.alerts = alerts;
    c.activities = activities;
    c.capture_backend = backend;
    c.chunk_exporter = exporter;
    c.chunk_upload_client = uploads;
    return c;
  }
};

}  // namespace quorbly::test_support
