#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/models/record.h"

namespace quorbly {

// One chunk file of a recording on its way from the screen recorder through compression to
// upload. It is handed from thread to thread; its fields are guarded so that a log line written on
// one thread never races a change made on another.
class VideoChunk final : public Record {
 public:
  VideoChunk() = default;
  explicit VideoChunk(const Attributes& attributes);
  VideoChunk(const VideoChunk&) = delete;
  VideoChunk& operator=(const VideoChunk&) = delete;

  std::string screencast_id() const;
  std::string uncompressed_file_path() const;
  int chunk_number() const;
  bool final_chunk() const { return is_final_chunk(); }
  std::string compressed_file_path() const;

  void set_screencast_id(std::string value);
  void set_uncompressed_file_path(std::string value);
  void set_chunk_number(int value);
  void set_final_chunk(bool value);
  void set_compressed_file_path(std::string value);

  bool is_uploaded() const;
  void mark_uploaded();
  bool is_final_chunk() const;
  bool is_compressed() const;

  // "<chunk number>.mp4".
  std::string compressed_file_name() const;
  // File addresses of the two paths; empty while the path is empty.
  std::string uncompressed_file_url() const;
  std::string compressed_file_url() const;
  // The compressed file's size in bytes, read at the first successful call and remembered. Empty
  // (and not remembered) when the file cannot be read.
  std::optional<std::uintmax_t> compressed_size() const;

  // One line for log lines, e.g. "VideoChunk 3 FINAL Not uploaded Compressed /path/3.mp4".
  std::string to_s() const;

 protected:
  bool write_attribute(std::string_view name, const nlohmann::json& value) override;

 private:
  mutable std::mutex mutex_;
  std::string screencast_id_;
  std::string uncompressed_file_path_;
  int chunk_number_ = 0;
  bool final_chunk_ = false;
  std::string compressed_file_path_;
  bool uploaded_ = false;
  mutable std::optional<std::uintmax_t> compressed_size_;
};

}  // namespace quorbly
