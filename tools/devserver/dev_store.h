#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorbly::devserver {

class FileWriter;

// The outcome of a change to the store: its value, or the status and text of why it was not
// made (404 when the thing is not there, 422 when the request cannot be granted, 507 when the
// disk is full, 500 when it could not be written otherwise). A change that was not made leaves
// the store as it was.
struct StoreOutcome {
  nlohmann::json value;
  int status = 200;
  std::string error;

  bool ok() const { return error.empty(); }
  static StoreOutcome success(nlohmann::json value);
  static StoreOutcome failure(int status, std::string error);
};

// The development server's data: users, screencasts with their uploaded chunks and thumbnails,
// sign-on tokens and e-mails. Kept in a folder (store.json, chunks/, thumbnails/, outbox/) so a
// restart keeps everything: every change is on disk before it is reported done. Passwords are
// stored as salted PBKDF2 hashes. Thread-safe.
class DevStore {
 public:
  // `writer`: how files are written; none for the durable writer.
  explicit DevStore(std::filesystem::path folder, std::shared_ptr<FileWriter> writer = nullptr);

  const std::filesystem::path& folder() const { return folder_; }
  // False (with the reason) when the folder cannot be used.
  bool open(std::string* error);

  // Users. Replies are the user objects of the sign-in requests.
  std::optional<nlohmann::json> authenticate(const std::string& email, const std::string& password);
  // Either a user object or {"errors": [...]}.
  StoreOutcome create_user(const std::string& name, const std::string& email,
                           const std::string& password);
  // Signs in the account made through Google for this profile's uid, or makes one; refused (422)
  // when the profile has no e-mail or uid, or when its e-mail belongs to another account.
  StoreOutcome google_user(const nlohmann::json& google_auth);
  // The user whose auth token this is.
  std::optional<std::int64_t> user_for_token(const std::string& auth_token) const;

  // Screencasts of one user; `base_url` is the server's own address for the links.
  nlohmann::json list_screencasts(std::int64_t user_id, const std::string& base_url) const;
  StoreOutcome create_screencast(std::int64_t user_id, const std::string& base_url);
  std::optional<nlohmann::json> screencast(std::int64_t user_id, const std::string& id,
                                           const std::string& base_url) const;
  StoreOutcome delete_screencast(std::int64_t user_id, const std::string& id);
  // Marks the recording done and draws its thumbnail; the value is the screencast.
  StoreOutcome done_recording(std::int64_t user_id, const std::string& id,
                              const std::string& base_url);
  // Stores one uploaded chunk (404 when the screencast is not the user's).
  StoreOutcome store_chunk(std::int64_t user_id, const std::string& id, int chunk_number,
                           bool final_chunk, const std::string& content);
  // The chunks stored for a screencast: number, final flag, size and path.
  nlohmann::json chunks(const std::string& id) const;
  std::optional<std::filesystem::path> thumbnail_path(const std::string& file_name) const;
  // The screencast with this public token, for its watch page.
  std::optional<nlohmann::json> screencast_for_public_token(const std::string& token,
                                                            const std::string& base_url) const;

  // Sign-on tokens.
  StoreOutcome create_sso_token(std::int64_t user_id);
  std::optional<std::int64_t> user_for_sso_token(const std::string& token) const;

  // E-mails. `email` holds screencast_id, subject, message and recipients; one that cannot be
  // sent is refused (422).
  StoreOutcome render_email(std::int64_t user_id, const nlohmann::json& email,
                            const std::string& base_url);
  // Renders the message and writes it to the outbox folder; the value is the file's path.
  StoreOutcome deliver_email(std::int64_t user_id, const nlohmann::json& email,
                             const std::string& base_url);

 private:
  nlohmann::json user_reply(const nlohmann::json& user) const;
  nlohmann::json screencast_reply(const nlohmann::json& screencast,
                                  const std::string& base_url) const;
  static nlohmann::json* find_screencast_in(nlohmann::json& data, std::int64_t user_id,
                                            const std::string& id);
  const nlohmann::json* find_screencast(std::int64_t user_id, const std::string& id) const;
  std::optional<std::string> check_email(std::int64_t user_id, const nlohmann::json& email) const;
  // Renders the e-mail into `next` (a copy of the data); the stored e-mail record.
  nlohmann::json add_email(nlohmann::json& next, std::int64_t user_id, const nlohmann::json& email,
                           const std::string& base_url) const;
  static std::int64_t next_id(nlohmann::json& data, const char* counter);
  // Writes a file; the failure when it could not be written.
  std::optional<StoreOutcome> write_file(const std::filesystem::path& path,
                                         std::string_view content);
  // Saves `next` in place of the data; a failure leaves the data as it was.
  std::optional<StoreOutcome> commit(nlohmann::json next);

  const std::filesystem::path folder_;
  const std::shared_ptr<FileWriter> writer_;
  mutable std::mutex mutex_;
  nlohmann::json data_;
};

}  // namespace quorbly::devserver
