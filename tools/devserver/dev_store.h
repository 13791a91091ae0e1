#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorbly::devserver {

// The development server's data: users, screencasts with their uploaded chunks and thumbnails,
// sign-on tokens and e-mails. Kept in a folder (store.json, chunks/, thumbnails/, outbox/) so a
// restart keeps everything. Passwords are stored as salted PBKDF2 hashes. Thread-safe.
class DevStore {
 public:
  explicit DevStore(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  // False (with the reason) when the folder cannot be used.
  bool open(std::string* error);

  // Users. Replies are the user objects of the sign-in requests.
  std::optional<nlohmann::json> authenticate(const std::string& email, const std::string& password);
  // Either a user object or {"errors": [...]}.
  nlohmann::json create_user(const std::string& name, const std::string& email,
                             const std::string& password);
  // Signs in or creates the account of a Google profile; none when the profile has no e-mail or
  // uid.
  std::optional<nlohmann::json> google_user(const nlohmann::json& google_auth);
  // The user whose auth token this is.
  std::optional<std::int64_t> user_for_token(const std::string& auth_token) const;

  // Screencasts of one user; `base_url` is the server's own address for the links.
  nlohmann::json list_screencasts(std::int64_t user_id, const std::string& base_url) const;
  nlohmann::json create_screencast(std::int64_t user_id, const std::string& base_url);
  std::optional<nlohmann::json> screencast(std::int64_t user_id, const std::string& id,
                                           const std::string& base_url) const;
  bool delete_screencast(std::int64_t user_id, const std::string& id);
  // Marks the recording done and draws its thumbnail.
  bool done_recording(std::int64_t user_id, const std::string& id);
  // Stores one uploaded chunk; none when the screencast is not the user's.
  std::optional<nlohmann::json> store_chunk(std::int64_t user_id, const std::string& id,
                                            int chunk_number, bool final_chunk,
                                            const std::string& content);
  // The chunks stored for a screencast: number, final flag, size and path.
  nlohmann::json chunks(const std::string& id) const;
  std::optional<std::filesystem::path> thumbnail_path(const std::string& file_name) const;
  // The screencast with this public token, for its watch page.
  std::optional<nlohmann::json> screencast_for_public_token(const std::string& token,
                                                            const std::string& base_url) const;

  // Sign-on tokens.
  nlohmann::json create_sso_token(std::int64_t user_id);
  std::optional<std::int64_t> user_for_sso_token(const std::string& token) const;

  // E-mails. `email` holds screencast_id, subject, message and recipients. Failures give none and
  // the reason.
  std::optional<nlohmann::json> render_email(std::int64_t user_id, const nlohmann::json& email,
                                             const std::string& base_url, std::string* error);
  // Writes the message to the outbox folder; the path of the file.
  std::optional<std::filesystem::path> deliver_email(std::int64_t user_id,
                                                     const nlohmann::json& email,
                                                     const std::string& base_url,
                                                     std::string* error);

 private:
  nlohmann::json user_reply(const nlohmann::json& user) const;
  nlohmann::json screencast_reply(const nlohmann::json& screencast,
                                  const std::string& base_url) const;
  nlohmann::json* find_screencast(std::int64_t user_id, const std::string& id);
  const nlohmann::json* find_screencast(std::int64_t user_id, const std::string& id) const;
  std::optional<std::string> check_email(std::int64_t user_id, const nlohmann::json& email) const;
  std::int64_t next_id(const char* counter);
  void save();

  const std::filesystem::path folder_;
  mutable std::mutex mutex_;
  nlohmann::json data_;
};

}  // namespace quorbly::devserver
