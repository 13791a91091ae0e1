/*
 * Holds one chunk of a recording: its screencast id, chunk number, final flag, the paths of its
 * uncompressed and compressed files, and whether it was uploaded. Values arrive through the
 * setters, or by name through write_attribute, which turns JSON values into strings, ints or
 * bools. Each getter and setter takes the one mutex around a single field. The derived helpers
 * call those accessors instead of locking themselves. compressed_size reads the file's size from
 * disk once and keeps it.
 */
#include "app/models/video_chunk.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/models/file_url.h"

namespace quorbly {

namespace {

// Yields the value only for a JSON integer that fits in an int, and 0 for anything else. For
// example, 7 gives 7, while 7.5 or "7" give 0, and 3000000000 gives 0 because it is above the int
// maximum.
int whole_number(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
      return static_cast<int>(number);
  }
  return 0;
}

}  // namespace

VideoChunk::VideoChunk(const Attributes& attributes) {
  assign(attributes);
}

// Returns false for a name it does not know and leaves every field unchanged. Each branch goes
// through a setter, so each field is locked and written on its own, not as a group.
bool VideoChunk::write_attribute(std::string_view name, const nlohmann::json& value) {
  if (name == "screencast_id") {
    set_screencast_id(text_form(value));
  } else if (name == "uncompressed_file_path") {
    set_uncompressed_file_path(text_form(value));
  } else if (name == "chunk_number") {
    set_chunk_number(whole_number(value));
  } else if (name == "final_chunk") {
    // Anything but true (an empty value included) is no.
    set_final_chunk(value.is_boolean() && value.get<bool>());
  } else if (name == "compressed_file_path") {
    set_compressed_file_path(text_form(value));
  } else {
    return false;
  }
  return true;
}

std::string VideoChunk::screencast_id() const {
  std::lock_guard lock(mutex_);
  return screencast_id_;
}

std::string VideoChunk::uncompressed_file_path() const {
  std::lock_guard lock(mutex_);
  return uncompressed_file_path_;
}

int VideoChunk::chunk_number() const {
  std::lock_guard lock(mutex_);
  return chunk_number_;
}

std::string VideoChunk::compressed_file_path() const {
  std::lock_guard lock(mutex_);
  return compressed_file_path_;
}

void VideoChunk::set_screencast_id(std::string value) {
  std::lock_guard lock(mutex_);
  screencast_id_ = std::move(value);
}

void VideoChunk::set_uncompressed_file_path(std::string value) {
  std::lock_guard lock(mutex_);
  uncompressed_file_path_ = std::move(value);
}

void VideoChunk::set_chunk_number(int value) {
  std::lock_guard lock(mutex_);
  chunk_number_ = value;
}

void VideoChunk::set_final_chunk(bool value) {
  std::lock_guard lock(mutex_);
  final_chunk_ = value;
}

void VideoChunk::set_compressed_file_path(std::string value) {
  std::lock_guard lock(mutex_);
  compressed_file_path_ = std::move(value);
}

bool VideoChunk::is_uploaded() const {
  std::lock_guard lock(mutex_);
  return uploaded_;
}

void VideoChunk::mark_uploaded() {
  std::lock_guard lock(mutex_);
  uploaded_ = true;
}

bool VideoChunk::is_final_chunk() const {
  std::lock_guard lock(mutex_);
  return final_chunk_;
}

bool VideoChunk::is_compressed() const {
  std::lock_guard lock(mutex_);
  return !compressed_file_path_.empty();
}

// Takes no lock here because chunk_number() already takes the mutex, and std::mutex is not
// recursive, so locking it twice on one thread would deadlock. Chunk 4 gives "4.mp4".
std::string VideoChunk::compressed_file_name() const {
  return std::to_string(chunk_number()) + ".mp4";
}

std::string VideoChunk::uncompressed_file_url() const {
  return file_url(uncompressed_file_path());
}

std::string VideoChunk::compressed_file_url() const {
  return file_url(compressed_file_path());
}

// Holds the lock across the disk read so that two threads cannot both fill the cache. Once a size
// is stored it is kept even if the path is set again later. While the path is empty, nothing is
// read.
std::optional<std::uintmax_t> VideoChunk::compressed_size() const {
  std::lock_guard lock(mutex_);
  if (!compressed_size_ && !compressed_file_path_.empty()) {
    std::error_code error;
    auto size = std::filesystem::file_size(compressed_file_path_, error);
    // The error_code overload reports a missing or unreadable file without throwing. The cache
    // then stays empty, so the next call tries the read again.
    if (!error) compressed_size_ = size;
  }
  return compressed_size_;
}

// Reads the fields directly under one lock, not through the getters, so the line shows one
// consistent state and the mutex is never locked twice. The compressed path wins when it is set.
// Chunk 2 with only an uncompressed path gives "VideoChunk 2 Not uploaded Uncompressed <path>".
std::string VideoChunk::to_s() const {
  std::lock_guard lock(mutex_);
  std::string text = "VideoChunk " + std::to_string(chunk_number_);
  if (final_chunk_) text += " FINAL";
  text += uploaded_ ? " Uploaded" : " Not uploaded";
  if (!compressed_file_path_.empty()) {
    text += " Compressed " + compressed_file_path_;
  } else {
    text += " Uncompressed " + uncompressed_file_path_;
  }
  return text;
}

}  // namespace quorbly
