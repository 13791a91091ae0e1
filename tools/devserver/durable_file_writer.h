#pragma once

#include "tools/devserver/file_writer.h"

namespace quorbly::devserver {

// Writes a temporary file beside the target, checks every write, flushes it to disk, renames it
// over the target and syncs the folder. On failure the temporary file is removed and the target
// keeps its earlier content.
class DurableFileWriter : public FileWriter {
 public:
  int write(const std::filesystem::path& path, std::string_view content) override;
};

}  // namespace quorbly::devserver
