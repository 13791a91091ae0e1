/*
 * Writes trace lines to standard output and notices to syslog, first handing each text to a sink a
 * test may install; sinks are swapped and copied under one mutex, so a sink may be replaced while
 * another thread logs.
 */
#include "platform/core/log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace platform::core {

namespace {
std::mutex sink_mutex;
LogSink system_log_sink;
LogSink trace_sink;

// Returns a copy taken under the lock, so the sink is then called without holding it and may
// itself log or replace a sink.
LogSink current(const LogSink& sink) {
  std::lock_guard lock(sink_mutex);
  return sink;
}
}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Other control bytes and DEL become \xNN, e.g. byte 0x1B gives \x1B; bytes from 0x80 up
        // pass through unchanged.
        if (c < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void trace(std::string_view text) {
  if (LogSink sink = current(trace_sink)) sink(std::string(text));
  std::string line = quoted(text) + "\n";
  // Flushed after each line so a trace shows at once even when standard output is a pipe.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void system_log(std::string_view text) {
  if (LogSink sink = current(system_log_sink)) sink(std::string(text));
  std::string copy(text);
  syslog(LOG_NOTICE, "%s", copy.c_str());
}

void set_system_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex);
  system_log_sink = std::move(sink);
}

void set_trace_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex);
  trace_sink = std::move(sink);
}

}  // namespace platform::core
