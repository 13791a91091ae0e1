#pragma once

#include <string>
#include <vector>

namespace quorbly {

// Joins compressed chunk files one after another into one movie, without re-encoding. Both calls
// run on the calling thread; `error` says why when they answer no.
class ChunkJoiner {
 public:
  virtual ~ChunkJoiner() = default;
  // Whether the file can be taken into a join now: it opens as a movie with a picture.
  virtual bool is_exportable(const std::string& path, std::string& error) = 0;
  // Succeeds only when the output is complete; otherwise nothing is left at `output_path`.
  virtual bool join(const std::vector<std::string>& paths, const std::string& output_path,
                    std::string& error) = 0;
};

}  // namespace quorbly
