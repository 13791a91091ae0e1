#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/record.h"
#include "platform/core/observable.h"

namespace quorbly {

enum class UploadingState { uploading, uploaded, crashed };

// One recording as the web service knows it, with the local state of its upload. Every attribute
// is observable (observers get the old and the new value on the changing thread) and guarded, so
// the capture, export, upload and main threads may all write it. The record computes paths but
// creates no folder.
class Screencast final : public Record {
 public:
  template <class T>
  using Callback = typename platform::core::Observable<T>::Callback;
  using Time = std::chrono::sys_seconds;

  explicit Screencast(const Attributes& attributes = Attributes::object());

  // A screencast from one screencast object of a web-service reply, marked uploaded. Null (with
  // the reason in `error`) when the object is not a JSON object or has no safe id.
  static std::shared_ptr<Screencast> from_json(const nlohmann::json& reply,
                                               std::string* error = nullptr);

  // Ids become folder names: only 1 to 128 letters, digits, "_" and "-" are accepted.
  static bool is_safe_id(std::string_view id);
  // The strict form "yyyy-MM-dd'T'HH:mm:ss'Z'" in UTC; anything else gives no time.
  static std::optional<Time> parse_created_at(const nlohmann::json& value);
  // The application's own data: "$XDG_DATA_HOME/quorbly/" ("~/.local/share/quorbly/" when the
  // variable is unset or not an absolute path).
  static std::string data_folder();
  // The folder all capture folders live in: "captures/" in the data folder.
  static std::string captures_folder();
  // Where earlier versions kept them ("~/Library/Application Support/Quorbly/Captures/"), moved
  // to captures_folder() at launch.
  static std::string legacy_captures_folder();

  std::string id() const { return id_.get(); }
  std::optional<double> duration() const { return duration_.get(); }
  nlohmann::json width() const { return width_.get(); }
  nlohmann::json height() const { return height_.get(); }
  std::string file_name() const { return file_name_.get(); }
  std::string public_token() const { return public_token_.get(); }
  std::optional<Time> created_at() const { return created_at_.get(); }
  std::string public_watch_url() const { return public_watch_url_.get(); }
  std::string public_video_url() const { return public_video_url_.get(); }
  std::string big_thumbnail_image_url() const { return big_thumbnail_image_url_.get(); }
  std::optional<std::int64_t> bytes_to_upload() const { return bytes_to_upload_.get(); }
  std::optional<std::int64_t> uploaded_bytes() const { return uploaded_bytes_.get(); }
  std::optional<UploadingState> uploading_state() const { return uploading_state_.get(); }

  // Refuses (and returns false for) an id that is not safe; the id is then left unchanged.
  bool set_id(std::string value);
  void set_duration(std::optional<double> value) { duration_.set(value); }
  void set_width(nlohmann::json value) { width_.set(std::move(value)); }
  void set_height(nlohmann::json value) { height_.set(std::move(value)); }
  void set_file_name(std::string value) { file_name_.set(std::move(value)); }
  void set_public_token(std::string value) { public_token_.set(std::move(value)); }
  void set_created_at(std::optional<Time> value) { created_at_.set(value); }
  void set_public_watch_url(std::string value) { public_watch_url_.set(std::move(value)); }
  void set_public_video_url(std::string value) { public_video_url_.set(std::move(value)); }
  void set_big_thumbnail_image_url(std::string value) {
    big_thumbnail_image_url_.set(std::move(value));
  }
  void set_bytes_to_upload(std::optional<std::int64_t> value) { bytes_to_upload_.set(value); }
  void set_uploaded_bytes(std::optional<std::int64_t> value) { uploaded_bytes_.set(value); }
  void set_uploading_state(std::optional<UploadingState> value) { uploading_state_.set(value); }

  // Read-modify-write of a counter as one step, so that writers on several threads lose nothing;
  // observers see one change.
  template <class Mutate>
  void change_bytes_to_upload(Mutate&& mutate) {
    bytes_to_upload_.change(std::forward<Mutate>(mutate));
  }
  template <class Mutate>
  void change_uploaded_bytes(Mutate&& mutate) {
    uploaded_bytes_.change(std::forward<Mutate>(mutate));
  }

  bool is_uploading() const { return uploading_state() == UploadingState::uploading; }
  bool is_uploaded() const { return uploading_state() == UploadingState::uploaded; }
  bool is_crashed() const { return uploading_state() == UploadingState::crashed; }
  void mark_uploading() { set_uploading_state(UploadingState::uploading); }
  void mark_uploaded() { set_uploading_state(UploadingState::uploaded); }
  void mark_crashed() { set_uploading_state(UploadingState::crashed); }

  // Capture folders, ending in "/"; empty while the screencast has no id.
  std::string local_folder() const;
  std::string chunks_folder() const;
  std::string compressed_chunks_folder() const;
  // File address of "<local_folder><id>_full.mp4"; empty while the screencast has no id.
  std::string concatenated_video_url() const;

  // "mm:ss", or "hh:mm:ss" from one hour on; "--:--" while the duration is unknown.
  std::string pretty_duration() const;

  using Observation = platform::core::Observation;
  [[nodiscard]] Observation observe_id(Callback<std::string> callback) {
    return id_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_duration(Callback<std::optional<double>> callback) {
    return duration_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_width(Callback<nlohmann::json> callback) {
    return width_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_height(Callback<nlohmann::json> callback) {
    return height_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_file_name(Callback<std::string> callback) {
    return file_name_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_public_token(Callback<std::string> callback) {
    return public_token_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_created_at(Callback<std::optional<Time>> callback) {
    return created_at_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_public_watch_url(Callback<std::string> callback) {
    return public_watch_url_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_public_video_url(Callback<std::string> callback) {
    return public_video_url_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_big_thumbnail_image_url(Callback<std::string> callback) {
    return big_thumbnail_image_url_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_bytes_to_upload(
      Callback<std::optional<std::int64_t>> callback) {
    return bytes_to_upload_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_uploaded_bytes(Callback<std::optional<std::int64_t>> callback) {
    return uploaded_bytes_.observe(std::move(callback));
  }
  [[nodiscard]] Observation observe_uploading_state(
      Callback<std::optional<UploadingState>> callback) {
    return uploading_state_.observe(std::move(callback));
  }

 protected:
  bool write_attribute(std::string_view name, const nlohmann::json& value) override;

 private:
  template <class T>
  using Property = platform::core::Observable<T>;

  Property<std::string> id_;
  Property<std::optional<double>> duration_;
  Property<nlohmann::json> width_;
  Property<nlohmann::json> height_;
  Property<std::string> file_name_;
  Property<std::string> public_token_;
  Property<std::optional<Time>> created_at_;
  Property<std::string> public_watch_url_;
  Property<std::string> public_video_url_;
  Property<std::string> big_thumbnail_image_url_;
  Property<std::optional<std::int64_t>> bytes_to_upload_;
  Property<std::optional<std::int64_t>> uploaded_bytes_;
  Property<std::optional<UploadingState>> uploading_state_;
};

}  // namespace quorbly
