/*
 * Keeps the development server's data (users, screencasts with their uploaded chunks, single
 * sign-on tokens and e-mails) as one JSON document in memory, saved as store.json in the data
 * folder, with chunk files, thumbnails and outbox messages in subfolders beside it. open() creates
 * those subfolders and loads any saved document, so it must run before the rest. Each change
 * copies the document, edits the copy and hands it to commit(), which adopts it only after the
 * FileWriter has written it, so a failed write leaves memory and disk as they were. The entry
 * points hold mutex_ for their whole run, and the helpers they call rely on it being held.
 * Failures come back as a StoreOutcome with an HTTP status and a message.
 */
#include "tools/devserver/dev_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "tools/devserver/durable_file_writer.h"
#include "tools/devserver/email_renderer.h"
#include "tools/devserver/png_image.h"

namespace quorbly::devserver {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kHashIterations = 20000;
// How long a token from create_sso_token is accepted by user_for_sso_token.
constexpr auto kSsoTokenLifetime = std::chrono::minutes(10);

// Two lowercase hex digits per byte, high nibble first: the byte 0xA5 becomes "a5", so the text is
// twice as long as the input.
std::string hex(const unsigned char* bytes, size_t length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

// random_hex(16) gives 32 hex characters; when RAND_bytes fails the result is an empty string.
std::string random_hex(size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) return {};
  return hex(buffer.data(), bytes);
}

// PBKDF2-HMAC-SHA256 with the salt's hex text as the salt bytes, giving 32 bytes as 64 hex digits;
// the same password and salt always give the same text, which is how authenticate checks a
// password.
std::string password_hash(const std::string& password, const std::string& salt) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), kHashIterations, EVP_sha256(), sizeof out, out);
  return hex(out, sizeof out);
}

// Whole seconds in UTC, in the form year-month-dayThour:minute:secondZ; gmtime_r fills a local
// struct, so concurrent calls don't share one.
std::string utc_text(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buffer;
}

// Integers come back as decimal text, so an id saved as the number 42 compares equal to "42" taken
// from a URL; null, missing keys, floats and booleans all give an empty string.
std::string text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return {};
}

// The length check comes first because strcasecmp stops at the first NUL byte; letters are
// compared without regard to case.
bool same_email(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool looks_like_email(const std::string& email) {
  static const std::regex pattern(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
  return std::regex_match(email, pattern);
}

// True only for JSON true, the string "true" or "1", or the integer 1; "TRUE", "yes" and a missing
// value are false.
bool truthy(const json& value) {
  if (value.is_boolean()) return value.get<bool>();
  const std::string t = text(value);
  return t == "1" || t == "true";
}

}  // namespace

StoreOutcome StoreOutcome::success(json value) {
  StoreOutcome outcome;
  outcome.value = std::move(value);
  return outcome;
}

StoreOutcome StoreOutcome::failure(int status, std::string error) {
  StoreOutcome outcome;
  outcome.status = status;
  outcome.error = std::move(error);
  return outcome;
}

// With no writer given, files are written by DurableFileWriter.
DevStore::DevStore(fs::path folder, std::shared_ptr<FileWriter> writer)
    : folder_(std::move(folder)),
      writer_(writer ? std::move(writer) : std::make_shared<DurableFileWriter>()) {
  // The empty document: counters at zero and empty lists, which open() may then overlay with saved
  // data.
  data_ = {{"counters", {{"user", 0}, {"screencast", 0}, {"email", 0}}},
           {"users", json::array()},
           {"screencasts", json::array()},
           {"sso_tokens", json::array()},
           {"emails", json::array()}};
}

// Safe to call again: existing folders are kept, and the saved file is merged once more over the
// current document.
bool DevStore::open(std::string* error) {
  std::lock_guard lock(mutex_);
  std::error_code code;
  for (const char* sub : {"chunks", "thumbnails", "outbox"}) {
    fs::create_directories(folder_ / sub, code);
    if (code) {
      if (error) *error = "cannot create " + (folder_ / sub).string() + ": " + code.message();
      return false;
    }
  }
  const fs::path file = folder_ / "store.json";
  // No saved file yet is not an error; the store starts empty.
  if (!fs::exists(file)) return true;
  std::ifstream in(file);
  // Parsing without exceptions: malformed text yields a discarded value, checked below.
  json loaded = json::parse(in, nullptr, false);
  if (loaded.is_discarded() || !loaded.is_object()) {
    if (error) *error = file.string() + " is not valid JSON";
    return false;
  }
  // Top-level keys are replaced wholly, so a saved "counters" object replaces the default one, and
  // keys absent from the file keep their empty defaults.
  for (auto& [key, value] : loaded.items())
    data_[key] = value;
  return true;
}

// nullopt on success; the writer returns an errno value, 0 when it succeeded. A full disk or
// exceeded quota maps to 507, anything else to 500, and the cause goes to standard error.
std::optional<StoreOutcome> DevStore::write_file(const fs::path& path, std::string_view content) {
  const int error = writer_->write(path, content);
  if (!error) return std::nullopt;
  std::fprintf(stderr, "devserver: could not write %s: %s\n", path.c_str(), std::strerror(error));
  if (error == ENOSPC || error == EDQUOT) {
    return StoreOutcome::failure(507, "The server has no space left to store this");
  }
  return StoreOutcome::failure(500, "The server could not store this");
}

// Writes the whole next document before adopting it, so after a failed write data_ still holds the
// state from before the change. The caller holds mutex_.
std::optional<StoreOutcome> DevStore::commit(json next) {
  if (auto failed = write_file(folder_ / "store.json", next.dump(2))) return failed;
  data_ = std::move(next);
  return std::nullopt;
}

// Bumps the named counter in `data` (the copy being edited) and returns the new value, so ids
// start at 1 and are not reused after a delete; when the commit fails the increment is dropped
// with the copy.
std::int64_t DevStore::next_id(json& data, const char* counter) {
  auto& value = data["counters"][counter];
  value = value.get<std::int64_t>() + 1;
  return value.get<std::int64_t>();
}

// The fields sent to clients: salt and password_hash are left out.
json DevStore::user_reply(const json& user) const {
  return {{"name", user["name"]},         {"email", user["email"]},
          {"user_id", user["id"]},        {"auth_token", user["auth_token"]},
          {"provider", user["provider"]}, {"locale", user["locale"]},
          {"uid", user["uid"]},           {"email_verified", user["email_verified"]}};
}

// Accounts made through Google have no password_hash and are skipped, so they cannot sign in with
// a password.
std::optional<json> DevStore::authenticate(const std::string& email, const std::string& password) {
  std::lock_guard lock(mutex_);
  for (const auto& user : data_["users"]) {
    if (!same_email(text(user["email"]), email) || !user.contains("password_hash")) continue;
    if (password_hash(password, text(user["salt"])) == text(user["password_hash"])) {
      return user_reply(user);
    }
  }
  return std::nullopt;
}

// Validation problems are all reported together as a success carrying {"errors": [...]}, not as an
// error status: a blank name and a 3-character password give two messages. Uniqueness of the
// e-mail is checked only when its form is valid.
StoreOutcome DevStore::create_user(const std::string& name, const std::string& email,
                                   const std::string& password) {
  std::lock_guard lock(mutex_);
  json errors = json::array();
  if (name.find_first_not_of(" \t") == std::string::npos) errors.push_back("Name can't be blank");
  if (!looks_like_email(email)) {
    errors.push_back("Email is invalid");
  } else {
    for (const auto& user : data_["users"]) {
      if (same_email(text(user["email"]), email)) {
        errors.push_back("Email has already been taken");
        break;
      }
    }
  }
  if (password.size() < 6) errors.push_back("Password is too short (minimum is 6 characters)");
  if (!errors.empty()) return StoreOutcome::success({{"errors", errors}});

  json next = data_;
  // A fresh 32-hex-digit salt per user; the auth token below is 40 hex digits.
  const std::string salt = random_hex(16);
  json user = {{"id", next_id(next, "user")},
               {"name", name},
               {"email", email},
               {"salt", salt},
               {"password_hash", password_hash(password, salt)},
               {"auth_token", random_hex(20)},
               {"provider", "email"},
               {"locale", "en"},
               {"uid", nullptr},
               {"email_verified", false}};
  next["users"].push_back(user);
  if (auto failed = commit(std::move(next))) return *failed;
  return StoreOutcome::success(user_reply(user));
}

// Signs in or creates an account from a Google profile, which must be an object with a non-empty
// email and uid.
StoreOutcome DevStore::google_user(const json& google_auth) {
  std::lock_guard lock(mutex_);
  if (!google_auth.is_object()) {
    return StoreOutcome::failure(422, "The Google profile has no e-mail address or uid");
  }
  const std::string email = text(google_auth.value("email", json()));
  const std::string uid = text(google_auth.value("uid", json()));
  if (email.empty() || uid.empty()) {
    return StoreOutcome::failure(422, "The Google profile has no e-mail address or uid");
  }
  json next = data_;
  // Only an account made through Google for the same uid is signed in; an account of the same
  // e-mail address made otherwise is never taken over.
  json* found = nullptr;
  // No break: when several accounts match, the last one is used.
  for (auto& user : next["users"]) {
    if (text(user["provider"]) == "google_oauth2" && text(user["uid"]) == uid) found = &user;
  }
  // A new Google account is refused when any existing account, Google or not, already has the
  // e-mail address.
  if (!found) {
    for (const auto& user : next["users"]) {
      if (same_email(text(user["email"]), email)) {
        return StoreOutcome::failure(422, "The e-mail address belongs to another account");
      }
    }
    const std::string name = text(google_auth.value("name", json()));
    next["users"].push_back({{"id", next_id(next, "user")},
                             {"name", name.empty() ? email : name},
                             {"email", email},
                             {"auth_token", random_hex(20)},
                             {"provider", "google_oauth2"},
                             {"uid", uid},
                             {"locale", nullptr}});
    // The pointer is taken after push_back, which may move the array's elements.
    found = &next["users"].back();
  }
  (*found)["email_verified"] = truthy(google_auth.value("email_verified_by_google", json()));
  const std::string locale = text(google_auth.value("locale", json()));
  if (!locale.empty()) (*found)["locale"] = locale;
  // The reply is built before commit() because commit() takes `next`, into which `found` points.
  json reply = user_reply(*found);
  if (auto failed = commit(std::move(next))) return *failed;
  return StoreOutcome::success(reply);
}

std::optional<std::int64_t> DevStore::user_for_token(const std::string& auth_token) const {
  std::lock_guard lock(mutex_);
  // An empty token is refused at once, so it never matches a stored token.
  if (auth_token.empty()) return std::nullopt;
  for (const auto& user : data_["users"]) {
    if (text(user["auth_token"]) == auth_token) return user["id"].get<std::int64_t>();
  }
  return std::nullopt;
}

// Width and height are always 1280 by 720; the thumbnail URL is null until done_recording sets
// "thumbnail". For id 7 the file name is "7.mp4" and the watch URL is base_url + "/watch/" + the
// public token.
json DevStore::screencast_reply(const json& screencast, const std::string& base_url) const {
  const std::string id = text(screencast["id"]);
  const std::string token = text(screencast["public_token"]);
  json thumbnail = nullptr;
  if (screencast.value("thumbnail", false)) thumbnail = base_url + "/thumbnails/" + id + ".png";
  return {{"id", screencast["id"]},
          {"duration", screencast.value("duration", json())},
          {"width", 1280},
          {"height", 720},
          {"file_name", id + ".mp4"},
          {"public_token", token},
          {"created_at", screencast["created_at"]},
          {"public_watch_url", base_url + "/watch/" + token},
          {"public_video_url", base_url + "/videos/" + token + ".mp4"},
          {"big_thumbnail_image_url", thumbnail}};
}

// Like find_screencast but within a copy, returning a pointer the caller edits; another user's
// screencast is not found, so it is answered as missing.
json* DevStore::find_screencast_in(json& data, std::int64_t user_id, const std::string& id) {
  for (auto& screencast : data["screencasts"]) {
    if (text(screencast["id"]) == id && screencast["user_id"] == user_id) return &screencast;
  }
  return nullptr;
}

// Reads data_ without locking: every caller holds mutex_ already.
const json* DevStore::find_screencast(std::int64_t user_id, const std::string& id) const {
  for (const auto& screencast : data_["screencasts"]) {
    if (text(screencast["id"]) == id && screencast["user_id"] == user_id) return &screencast;
  }
  return nullptr;
}

json DevStore::list_screencasts(std::int64_t user_id, const std::string& base_url) const {
  std::lock_guard lock(mutex_);
  json list = json::array();
  const auto& all = data_["screencasts"];
  // Screencasts are appended in creation order, so walking backwards gives the newest first.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {  // newest first
    if ((*it)["user_id"] == user_id) list.push_back(screencast_reply(*it, base_url));
  }
  return list;
}

StoreOutcome DevStore::create_screencast(std::int64_t user_id, const std::string& base_url) {
  std::lock_guard lock(mutex_);
  json next = data_;
  // A 16-hex-digit public token, used by the watch and video URLs without sign-in.
  json screencast = {{"id", next_id(next, "screencast")},
                     {"user_id", user_id},
                     {"public_token", random_hex(8)},
                     {"created_at", utc_text(std::chrono::system_clock::now())},
                     {"duration", nullptr},
                     {"done", false},
                     {"thumbnail", false},
                     {"chunks", json::array()}};
  next["screencasts"].push_back(screencast);
  if (auto failed = commit(std::move(next))) return *failed;
  return StoreOutcome::success(screencast_reply(screencast, base_url));
}

std::optional<json> DevStore::screencast(std::int64_t user_id, const std::string& id,
                                         const std::string& base_url) const {
  std::lock_guard lock(mutex_);
  const json* found = find_screencast(user_id, id);
  if (!found) return std::nullopt;
  return screencast_reply(*found, base_url);
}

StoreOutcome DevStore::delete_screencast(std::int64_t user_id, const std::string& id) {
  std::lock_guard lock(mutex_);
  json next = data_;
  auto& all = next["screencasts"];
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (text((*it)["id"]) != id || (*it)["user_id"] != user_id) continue;
    // The files are removed only after the commit succeeds, so a failed write leaves the
    // screencast and its files in place; errors from removing them are ignored.
    all.erase(it);
    if (auto failed = commit(std::move(next))) return *failed;
    std::error_code code;
    fs::remove_all(folder_ / "chunks" / id, code);
    fs::remove(folder_ / "thumbnails" / (id + ".png"), code);
    return StoreOutcome::success(nullptr);
  }
  return StoreOutcome::failure(404, "Screencast not found");
}

StoreOutcome DevStore::done_recording(std::int64_t user_id, const std::string& id,
                                      const std::string& base_url) {
  std::lock_guard lock(mutex_);
  json next = data_;
  json* found = find_screencast_in(next, user_id, id);
  if (!found) return StoreOutcome::failure(404, "Screencast not found");
  const bool had_thumbnail = (*found).value("thumbnail", false);
  const fs::path thumbnail = folder_ / "thumbnails" / (id + ".png");
  // The id was found as a stored id, so it is numeric; the picture depends only on the id, so the
  // same screencast always gets the same thumbnail.
  const auto png =
      PngImage::thumbnail(320, 180, static_cast<std::uint32_t>(std::stoul(id))).encode();
  // The thumbnail is written before the document; if the commit fails it is removed only when none
  // existed before, since the saved document still names an earlier one.
  if (auto failed = write_file(thumbnail, png)) return *failed;
  (*found)["done"] = true;
  (*found)["thumbnail"] = true;
  (*found)["duration"] = 20 * static_cast<int>((*found)["chunks"].size());
  json reply = screencast_reply(*found, base_url);
  if (auto failed = commit(std::move(next))) {
    std::error_code code;
    if (!had_thumbnail) fs::remove(thumbnail, code);
    return *failed;
  }
  return StoreOutcome::success(reply);
}

StoreOutcome DevStore::store_chunk(std::int64_t user_id, const std::string& id, int chunk_number,
                                   bool final_chunk, const std::string& content) {
  std::lock_guard lock(mutex_);
  json next = data_;
  json* found = find_screencast_in(next, user_id, id);
  if (!found) return StoreOutcome::failure(404, "Screencast not found");
  const fs::path folder = folder_ / "chunks" / id;
  std::error_code code;
  // An error here is not checked; write_file then fails on the missing folder and reports it.
  fs::create_directories(folder, code);
  // A new file for every upload, so that a chunk sent again replaces the earlier one only once
  // it is stored.
  const fs::path file = folder / (std::to_string(chunk_number) + "-" + random_hex(4) + ".mp4");
  if (auto failed = write_file(file, content)) return *failed;
  json chunk = {{"chunk_number", chunk_number},
                {"final_chunk", final_chunk},
                {"size", content.size()},
                {"path", file.string()}};
  std::string replaced;
  auto& chunks = (*found)["chunks"];
  // At most one entry per chunk number: an earlier upload of the same number is dropped from the
  // list here, its file kept until the commit.
  for (auto it = chunks.begin(); it != chunks.end(); ++it) {
    if ((*it)["chunk_number"] == chunk_number) {
      replaced = text((*it)["path"]);
      chunks.erase(it);
      break;
    }
  }
  chunks.push_back(chunk);
  // On a failed commit only the new file goes; the earlier one stays, as the saved document still
  // names it.
  if (auto failed = commit(std::move(next))) {
    fs::remove(file, code);
    return *failed;
  }
  // The replaced file is deleted only after the document naming the new one is saved.
  if (!replaced.empty()) fs::remove(replaced, code);
  return StoreOutcome::success(json{{"video_chunk", chunk}});
}

// Looks up by id alone, without a user; an unknown id gives an empty list.
json DevStore::chunks(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& screencast : data_["screencasts"]) {
    if (text(screencast["id"]) == id) return screencast["chunks"];
  }
  return json::array();
}

// Only 1 to 18 digits followed by ".png" are accepted, so "12.png" passes while "../12.png" and
// "a.png" never reach the path.
std::optional<fs::path> DevStore::thumbnail_path(const std::string& file_name) const {
  static const std::regex safe(R"([0-9]{1,18}\.png)");
  if (!std::regex_match(file_name, safe)) return std::nullopt;
  const fs::path path = folder_ / "thumbnails" / file_name;
  if (!fs::is_regular_file(path)) return std::nullopt;
  return path;
}

// Finds a screencast of any user by its public token, with no sign-in.
std::optional<json> DevStore::screencast_for_public_token(const std::string& token,
                                                          const std::string& base_url) const {
  std::lock_guard lock(mutex_);
  for (const auto& screencast : data_["screencasts"]) {
    if (text(screencast["public_token"]) == token) return screencast_reply(screencast, base_url);
  }
  return std::nullopt;
}

StoreOutcome DevStore::create_sso_token(std::int64_t user_id) {
  std::lock_guard lock(mutex_);
  json next = data_;
  const auto expires = std::chrono::system_clock::now() + kSsoTokenLifetime;
  json token = {{"token", random_hex(16)},
                {"user_id", user_id},
                {"expires_at", utc_text(expires)},
                {"expires_epoch", std::chrono::system_clock::to_time_t(expires)}};
  auto& tokens = next["sso_tokens"];
  // Expired tokens are dropped at each creation; one expiring in this very second is kept,
  // matching the >= in user_for_sso_token.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  for (auto it = tokens.begin(); it != tokens.end();) {  // forget expired tokens
    it = (*it)["expires_epoch"].get<std::int64_t>() < now ? tokens.erase(it) : it + 1;
  }
  tokens.push_back(token);
  if (auto failed = commit(std::move(next))) return *failed;
  return StoreOutcome::success({{"token", token["token"]}, {"expires_at", token["expires_at"]}});
}

// A token is not removed when used, so it keeps working until it expires.
std::optional<std::int64_t> DevStore::user_for_sso_token(const std::string& token) const {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  for (const auto& stored : data_["sso_tokens"]) {
    if (text(stored["token"]) == token && stored["expires_epoch"].get<std::int64_t>() >= now) {
      return stored["user_id"].get<std::int64_t>();
    }
  }
  return std::nullopt;
}

// Returns the reason as text, or nullopt when the e-mail may be stored: the screencast must belong
// to the user, and recipients must be a non-empty array of strings.
std::optional<std::string> DevStore::check_email(std::int64_t user_id, const json& email) const {
  if (!email.is_object()) return "The e-mail is missing";
  if (!find_screencast(user_id, text(email.value("screencast_id", json())))) {
    return "Screencast not found";
  }
  const auto recipients = email.value("recipients", json());
  if (!recipients.is_array() || recipients.empty()) return "Add at least one recipient";
  for (const auto& recipient : recipients) {
    if (!recipient.is_string()) return "A recipient is not valid";
  }
  return std::nullopt;
}

// Expects check_email to have passed (so the screencast exists) and mutex_ to be held; the e-mail
// gets the next "email" id in `next`, which is also returned.
json DevStore::add_email(json& next, std::int64_t user_id, const json& email,
                         const std::string& base_url) const {
  const json* screencast = find_screencast(user_id, text(email["screencast_id"]));
  std::string sender;
  for (const auto& user : data_["users"]) {
    if (user["id"] == user_id) sender = text(user["name"]);
  }
  const std::string body = EmailRenderer::html_body(sender, text(email.value("message", json())),
                                                    screencast_reply(*screencast, base_url));
  json stored = {{"id", next_id(next, "email")},
                 {"user_id", user_id},
                 {"screencast_id", text(email["screencast_id"])},
                 {"subject", text(email.value("subject", json()))},
                 {"recipients", email["recipients"]},
                 {"email_body", body}};
  next["emails"].push_back(stored);
  return stored;
}

StoreOutcome DevStore::render_email(std::int64_t user_id, const json& email,
                                    const std::string& base_url) {
  std::lock_guard lock(mutex_);
  if (auto why = check_email(user_id, email)) return StoreOutcome::failure(422, *why);
  json next = data_;
  const json stored = add_email(next, user_id, email, base_url);
  if (auto failed = commit(std::move(next))) return *failed;
  return StoreOutcome::success(
      json{{"email", {{"id", stored["id"]}, {"email_body", stored["email_body"]}}}});
}

// The outbox file is written before the document and removed again if the commit fails; the answer
// is the path of the written message.
StoreOutcome DevStore::deliver_email(std::int64_t user_id, const json& email,
                                     const std::string& base_url) {
  std::lock_guard lock(mutex_);
  if (auto why = check_email(user_id, email)) return StoreOutcome::failure(422, *why);
  json next = data_;
  const json stored = add_email(next, user_id, email, base_url);
  std::string from;
  for (const auto& user : data_["users"]) {
    if (user["id"] == user_id) from = text(user["name"]) + " <" + text(user["email"]) + ">";
  }
  std::vector<std::string> recipients;
  for (const auto& recipient : email["recipients"])
    recipients.push_back(text(recipient));
  // Named by the e-mail's id: e-mail 5 is written to outbox/5.eml.
  const fs::path file = folder_ / "outbox" / (text(stored["id"]) + ".eml");
  const std::string message = EmailRenderer::outbox_message(
      from, recipients, text(email.value("subject", json())), text(stored["email_body"]));
  if (auto failed = write_file(file, message)) return *failed;
  if (auto failed = commit(std::move(next))) {
    std::error_code code;
    fs::remove(file, code);
    return *failed;
  }
  return StoreOutcome::success(json(file.string()));
}

}  // namespace quorbly::devserver
