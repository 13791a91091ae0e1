#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::core {

// Writes a trace line to standard output with the text in quoted form ("...", with escapes), so
// one trace is always one line.
void trace(std::string_view text);

// Writes a line to the system log (syslog). The text is never read as a format.
void system_log(std::string_view text);

// The quoted form of a text: double quotes, with backslash, quote and control characters escaped.
std::string quoted(std::string_view text);

// Tests can watch what is logged. The sink gets each system-log text; pass nullptr to stop.
using LogSink = std::function<void(const std::string& text)>;
void set_system_log_sink(LogSink sink);
void set_trace_sink(LogSink sink);

}  // namespace platform::core
