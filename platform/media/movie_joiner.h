#pragma once

#include <filesystem>
#include <vector>

#include "platform/media/media_result.h"

namespace platform::media {

// Joins movies of the same kind (as the exporter makes them) one after another into one file. The
// pictures are copied as they are; the sound is decoded and encoded again as one stream, so that
// it runs on across every join without a hole or an overlap. The result appears at the destination
// only when it is complete; a part that cannot be read to the end of its stated length (a file cut
// short) fails the join.
class MovieJoiner {
 public:
  // Blocks until done; run it on a worker thread. `parts` in playing order.
  static Status join(const std::vector<std::filesystem::path>& parts,
                     const std::filesystem::path& destination);
};

}  // namespace platform::media
