#pragma once

#include <filesystem>
#include <string_view>

namespace quorbly::devserver {

// Writes the server's files. Tests put in one that fails, as a full disk would.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Writes the whole content to `path` and makes it durable before it returns; the file is
  // replaced at once or not at all. 0 when written, otherwise the errno that stopped it.
  virtual int write(const std::filesystem::path& path, std::string_view content) = 0;
};

}  // namespace quorbly::devserver
