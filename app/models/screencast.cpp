/*
 * Models a recording known to the web service and where its files live locally. Attributes arrive
 * as JSON through Record::assign into write_attribute, which converts each value and calls the
 * observable setter. from_json picks ten reply keys, builds the screencast and marks it uploaded.
 * The folder helpers derive each path from the data folder and the id, from captures_folder down
 * to the chunks and the concatenated video, and give an empty text whenever a step has no value.
 * pretty_duration turns the duration into clock text.
 */
#include "app/models/screencast.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/models/file_url.h"

namespace quorbly {

namespace {

std::string home_folder() {
  // HOME is taken only when it is absolute. Otherwise the current user's password-database entry
  // is asked, and with neither the result is empty.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when there is no entry, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir == '/')
    return found->pw_dir;
  return {};
}

// The id of a reply in its text form: texts as they are, whole numbers in decimal digits.
std::string id_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // The whole number 42 gives "42"; a fraction, a boolean or null gives "", which is_safe_id
  // rejects.
  if (value.is_number_integer()) return value.dump();
  return {};
}

std::optional<double> number(const nlohmann::json& value) {
  // Whole numbers count too and become doubles.
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<std::int64_t> whole_number(const nlohmann::json& value) {
  // A JSON fraction such as 12.0 is not a whole number and gives nothing.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<UploadingState> uploading_state_named(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& name = value.get_ref<const std::string&>();
  if (name == "uploading") return UploadingState::uploading;
  if (name == "uploaded") return UploadingState::uploaded;
  if (name == "crashed") return UploadingState::crashed;
  // Any other name, like a value that is not text, leaves no state.
  return std::nullopt;
}

// Reads `count` decimal digits at `at`; -1 when any is not a digit.
int digits(std::string_view text, size_t at, size_t count) {
  // The caller keeps at + count within the text; parse_created_at does so by checking the length
  // of 20 first.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Screencast::Screencast(const Attributes& attributes) {
  assign(attributes);
}

// Each known key converts its value and goes through its setter, which notifies observers; width
// and height keep the raw JSON. An unsafe id is refused by set_id, yet the key still counts as
// known.
bool Screencast::write_attribute(std::string_view name, const nlohmann::json& value) {
  if (name == "id") {
    set_id(id_text(value));
  } else if (name == "duration") {
    set_duration(number(value));
  } else if (name == "width") {
    set_width(value);
  } else if (name == "height") {
    set_height(value);
  } else if (name == "file_name") {
    set_file_name(text_form(value));
  } else if (name == "public_token") {
    set_public_token(text_form(value));
  } else if (name == "created_at") {
    set_created_at(parse_created_at(value));
  } else if (name == "public_watch_url") {
    set_public_watch_url(text_form(value));
  } else if (name == "public_video_url") {
    set_public_video_url(text_form(value));
  } else if (name == "big_thumbnail_image_url") {
    set_big_thumbnail_image_url(text_form(value));
  } else if (name == "bytes_to_upload") {
    set_bytes_to_upload(whole_number(value));
  } else if (name == "uploaded_bytes") {
    set_uploaded_bytes(whole_number(value));
  } else if (name == "uploading_state") {
    set_uploading_state(uploading_state_named(value));
  } else {
    return false;
  }
  return true;
}

std::shared_ptr<Screencast> Screencast::from_json(const nlohmann::json& reply, std::string* error) {
  auto fail = [error](std::string text) -> std::shared_ptr<Screencast> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  // The reply must be an object with a safe id; id 42 passes as "42".
  if (!reply.is_object()) return fail("The screencast is not a JSON object");
  auto id = reply.find("id");
  if (id == reply.end() || !is_safe_id(id_text(*id)))
    return fail("The screencast has no usable id");

  static const std::array<const char*, 10> keys = {"id",
                                                   "duration",
                                                   "width",
                                                   "height",
                                                   "file_name",
                                                   "public_token",
                                                   "public_watch_url",
                                                   "public_video_url",
                                                   "big_thumbnail_image_url",
                                                   "created_at"};
  Attributes attributes = Attributes::object();
  for (const char* key : keys) {
    auto it = reply.find(key);
    // Absent keys are written as null so that every listed attribute is set: a missing duration
    // gives none, a missing file name "". The upload counters and state are not read from the
    // reply.
    attributes[key] = it == reply.end() ? nlohmann::json() : *it;
  }
  auto screencast = std::make_shared<Screencast>(attributes);
  // The state is marked after construction because it is not among the assigned keys.
  screencast->mark_uploaded();
  return screencast;
}

bool Screencast::is_safe_id(std::string_view id) {
  // Ids name folders, so the 128-character limit and the letter set keep each id a single plain
  // path segment.
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool Screencast::set_id(std::string value) {
  if (!is_safe_id(value)) return false;
  id_.set(std::move(value));
  return true;
}

std::optional<Screencast::Time> Screencast::parse_created_at(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  // yyyy-MM-ddTHH:mm:ssZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  int year = digits(text, 0, 4);
  int month = digits(text, 5, 2);
  int day = digits(text, 8, 2);
  int hour = digits(text, 11, 2);
  int minute = digits(text, 14, 2);
  int second = digits(text, 17, 2);
  // digits() gives -1 for a non-digit, and that is caught here.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  // Hours, minutes and seconds are checked by hand; a second of 60 is refused.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(year),
                                   std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses month 13, day 0, or day 31 of a 30-day month.
  if (!date.ok()) return std::nullopt;
  // The fields are read as UTC, and the sum is whole seconds since the epoch.
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

std::string Screencast::data_folder() {
  std::string data;
  // Only an absolute XDG_DATA_HOME counts; a relative one falls back to the home folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else {
    data = home_folder();
    // Without a home folder, every path built on this one is empty too.
    if (data.empty()) return {};
    if (data.back() != '/') data += '/';
    data += ".local/share";
  }
  // Trailing slashes are dropped so the join has exactly one: "/data//" gives "/data/quorbly/".
  while (data.size() > 1 && data.back() == '/')
    data.pop_back();
  return data + "/quorbly/";
}

std::string Screencast::captures_folder() {
  const std::string data = data_folder();
  return data.empty() ? data : data + "captures/";
}

std::string Screencast::legacy_captures_folder() {
  auto home = home_folder();
  if (home.empty()) return {};
  // Built on the home folder only, whatever XDG_DATA_HOME says.
  if (home.back() == '/') home.pop_back();
  return home + "/Library/Application Support/Quorbly/Captures/";
}

std::string Screencast::local_folder() const {
  auto id_value = id();
  auto captures = captures_folder();
  // An id "abc" gives "<captures>abc/"; a missing id or captures folder gives "".
  if (id_value.empty() || captures.empty()) return {};
  return captures + id_value + "/";
}

std::string Screencast::chunks_folder() const {
  auto folder = local_folder();
  return folder.empty() ? folder : folder + "chunks/";
}

std::string Screencast::compressed_chunks_folder() const {
  auto folder = chunks_folder();
  return folder.empty() ? folder : folder + "compressed/";
}

std::string Screencast::concatenated_video_url() const {
  auto folder = local_folder();
  // For id "abc" this is file_url("<captures>abc/abc_full.mp4").
  return folder.empty() ? folder : file_url(folder + id() + "_full.mp4");
}

std::string Screencast::pretty_duration() const {
  auto d = duration();
  // Unknown, negative or absurd durations (beyond a million hours) have no clock text.
  if (!d || !std::isfinite(*d) || *d < 0 || *d >= 3.6e9) return "--:--";
  // Fractions are dropped. 3725.9 gives whole 3725, h = 1, m = 62 − 60 = 2 and s = 3725 − 3720 =
  // 5, printed "01:02:05"; 59.5 gives "00:59".
  auto whole = static_cast<long long>(std::floor(*d));
  long long h = whole / 3600;
  long long m = whole / 60 - h * 60;
  long long s = whole - (m * 60 + h * 3600);
  char text[64];  // room for three whole long longs, as the compiler counts
  // Hours appear only from 3600 seconds on.
  if (h > 0) {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld", m, s);
  }
  return text;
}

}  // namespace quorbly
