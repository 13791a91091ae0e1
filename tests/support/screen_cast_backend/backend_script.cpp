/*
 * Parses "<state dir>/script" into a BackendScript that starts from its defaults, so a missing
 * file or key keeps the default, and appends action lines to "<state dir>/log".
 */
#include "tests/support/screen_cast_backend/backend_script.h"

#include <fstream>

namespace quorbly::test_support {

BackendScript BackendScript::read(const std::filesystem::path& state_dir) {
  BackendScript script;
  std::ifstream in(state_dir / "script");
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    // Lines without '=' are skipped; a repeated key keeps its last value.
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "answer") script.answer = value;
    if (key == "restore") script.restore = value;
    // Only exactly "1" turns a flag on; any other value turns it off.
    if (key == "still") script.still = value == "1";
    if (key == "bursts") script.bursts = value == "1";
    // std::stoi throws on a value that is not a number, for each of the three *_ms keys.
    if (key == "end_after_ms") script.end_after_ms = std::stoi(value);
    if (key == "resize_after_ms") script.resize_after_ms = std::stoi(value);
    if (key == "missing_node") script.missing_node = value == "1";
    if (key == "dma_buf") script.dma_buf = value == "1";
    if (key == "unreadable_after_ms") script.unreadable_after_ms = std::stoi(value);
  }
  return script;
}

void BackendScript::log(const std::filesystem::path& state_dir, const std::string& line) {
  // Reopened in append mode and flushed on every call, so each line is on disk before the next
  // action.
  std::ofstream(state_dir / "log", std::ios::app) << line << "\n" << std::flush;
}

}  // namespace quorbly::test_support
