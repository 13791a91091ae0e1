#pragma once

#include <filesystem>
#include <vector>

#include "platform/media/media_result.h"

namespace platform::media {

// Joins movies of the same kind (as the exporter makes them) one after another into one file,
// without re-encoding. The result appears at the destination only when it is complete; a part
// that cannot be read to the end of its stated length (a file cut short) fails the join.
class MovieJoiner {
 public:
  // Blocks until done; run it on a worker thread. `parts` in playing order.
  static Status join(const std::vector<std::filesystem::path>& parts,
                     const std::filesystem::path& destination);
};

}  // namespace platform::media
