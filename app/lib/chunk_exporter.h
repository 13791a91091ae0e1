#pragma once

#include <string>

namespace quorbly {

// Turns a recorded chunk into the compressed file that is uploaded. Succeeds only when the output
// is complete; `error` then stays empty. Runs on the calling thread.
class ChunkExporter {
 public:
  virtual ~ChunkExporter() = default;
  // False (with a reason) when the source cannot be opened: no export can even start.
  virtual bool can_export(const std::string& source_path, std::string& error) = 0;
  virtual bool export_chunk(const std::string& source_path, const std::string& output_path,
                            std::string& error) = 0;
};

}  // namespace quorbly
